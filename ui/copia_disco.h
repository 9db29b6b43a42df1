#pragma once
// "Read disc" and "Write disc" in the window: the chooser, the save dialog, the
// progress window, and every other action (closing the window included) held back
// until the copy has ended.
#include <functional>
#include <string>

class TFondo;
class TInteraccion;

// Copies the chosen device into a raw image file. Unreadable sectors the user ignores
// are read as zeros, logged, and kept in a map beside the image (IMAGE.map, ddrescue's
// format).
void LeeDiscoVentana(TFondo& W, TInteraccion& I);
// Writes the open image onto the chosen device, after the user confirms.
void EscribeDiscoVentana(TFondo& W, TInteraccion& I);
