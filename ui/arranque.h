#pragma once
// Program start, shared by the three programs: the edition, the application, every
// window once, the optional image argument, and the message loop.
struct TEdicion;

// Options: [--dump-tree] [--screenshot FILE.png] [--virtual-floppy A=PATH[,B=PATH]] [IMAGE].
// --dump-tree prints the tree once the window has been painted and quits; --screenshot
// saves the window instead; --virtual-floppy attaches drives of the virtual controller.
int Arranca(int argc, char** argv, const TEdicion& E);

// The Spanish editions' boxes and dialogs in Spanish: Qt's own translations of its
// buttons and dialogs are installed in the application. False when they are missing.
bool CargaTraduccionesQt();
