#pragma once
// The "Bajo nivel" menu's actions: Detect, Set (the geometry dialog), Format and the
// controller panel, on the drive of the "Unidad" submenu. The menu is enabled when the
// floppy-controller layer answered the version check at start.
class TFondo;

void ConectaBajoNivel(TFondo& W);
