#pragma once
// The low-level floppy actions, shared by the window's "Bajo nivel" menu and the
// command line: detect the geometry of the disk in a drive, format a whole disk, and
// the preset formats of the geometry dialog.
#include <array>
#include <functional>
#include <string>

#include "hardware/hardll.h"

// The device name of drive Unidad (0 A:, 1 B:): "FdRaw0" / "FdRaw1".
std::string NombreUnidad(int Unidad);
// A low-level image on drive Unidad, with the current format.
std::unique_ptr<TIm_HardLL> AbreUnidad(int Unidad);

// Detects the disk in the drive and makes it the current format; FMTActual stays as it
// was when detection fails.
TFMT DetectaUnidad(int Unidad);
// "Detectado: C:%d, H:%d, S:%d, N:%d" (English edition: "Detected: ...").
std::string TextoDetectado(const TFMT& F);

// Formats every track of the drive with FMTActual: IDs 1 to S of size N, filler 0xF6.
// Progreso is told each cylinder before it is formatted; it may be empty.
void FormateaUnidad(int Unidad, const std::function<void(int)>& Progreso);
// "Formateando..." / "Formating...".
std::string TextoFormateando();
constexpr int kRellenoFormato = 0xF6;

struct TPreajuste {
  const char* Nombre;
  TFMT F;  // G2 is not part of a preset: the dialog keeps it
};
// "5,25\" DD", "5,25\" HD", "3,5 DD", "3,5 HD", "3\" CF2 SS", "3\" CF2 DS".
const std::array<TPreajuste, 6>& Preajustes();

// "CxHxSxL" (80x2x18x512: cylinders, heads, sectors, sector length in bytes) over F;
// false when the text is not such a geometry.
bool LeeGeometria(const std::string& Texto, TFMT& F);
