// Where a CP/M volume's layout comes from: the YAZE header's parameter block, the kind
// of CPC disc told by its lowest sector number, or the PCW / +3 disk specification in
// sector 0 (all 0xE5 on a blank PCW disc). Every number is checked before use.
#include <algorithm>
#include <vector>

#include "filesystems/cpm/cpm.h"
#include "images/dsk.h"
#include "images/yaze.h"

namespace {

constexpr int kMaxBloquesDir = 16;  // the directory's allocation bits: AL0 and AL1

[[noreturn]] void Invalida() { throw ESistema(T("Geometría PCW/+3 no válida")); }

std::vector<uint8_t> Sector0(const TVolumen& V) {
  std::vector<uint8_t> s(V.LongSector(), 0);
  V.Lee(0, 1, s);
  return s;
}

// A YAZE header whose parameter block is filled (libdsk leaves it empty).
bool ConBloqueDeParametros(const TIm_YAZE& Y) {
  const auto& c = Y.Cabecera();
  return c.BSF() >= 3 && c.BSF() <= 7 && c.DisMa() > 0 && c.SPT() > 0;
}

TGeometriaCPM DeYAZE(const TIm_YAZE& Y) {
  const auto& c = Y.Cabecera();
  TGeometriaCPM g;
  g.Fuente = "YAZE";
  g.Psh = Y.LSector() - 7;
  g.SPT = std::max(1, c.SPT() >> g.Psh);
  g.Pistas = 0;  // as many as DSM asks for
  g.Bsh = c.BSF();
  g.Bloques = int64_t(c.DisMa()) + 1;
  const int64_t entradas = int64_t(c.DirMa()) + 1;
  const int64_t porBloque = (int64_t(128) << g.Bsh) / 32;
  g.BloquesDir = int(std::max<int64_t>(1, (entradas + porBloque - 1) / porBloque));
  g.OffBytes = int64_t(c.TrOff()) * c.SPT() * 128;  // SPT counts 128-byte records
  g.Off = c.TrOff();
  g.Exm = c.ExMa();
  return g;
}

TGeometriaCPM DeEspecificacion(const std::vector<uint8_t>& S) {
  TGeometriaCPM g;
  uint8_t b[8] = {0, 0, 40, 9, 2, 1, 3, 2};  // a blank specification: PCW 180K
  if (S[0] == 0xE5) {
    g.Fuente = "PCW/+3 (en blanco)";
  } else {
    std::copy(S.begin(), S.begin() + 8, b);
    g.Fuente = "PCW/+3";
  }
  if ((b[0] != 0 && b[0] != 3) || (b[1] != 0 && b[1] != 1 && b[1] != 129)) Invalida();
  g.Caras = (b[1] & 1) ? 2 : 1;
  g.Pistas = b[2];
  g.SPT = b[3];
  g.Psh = b[4];
  g.Off = b[5];
  g.Bsh = b[6];
  g.BloquesDir = b[7];
  return g;
}

}  // namespace

TGeometriaCPM TSis_CPM::Geometria(TDisco& Dsk, const TVolumen& V) {
  TImagen& H = *Dsk.Hard;
  TGeometriaCPM g;
  bool hecho = false;
  if (auto* y = dynamic_cast<TIm_YAZE*>(&H); y && ConBloqueDeParametros(*y)) {
    g = DeYAZE(*y);
    hecho = true;
  }
  auto* dsk = dynamic_cast<TIm_DSK*>(&H);
  if (!hecho && dsk) {
    if (dsk->MSector % 64 != 1) throw ESistema(T("Sector inicial no 1"));
    const int tipo = dsk->MSector / 64;
    if (tipo == 2) throw ESistema(T("Tipo de disco CPC no válido"));
    if (tipo != 0) {
      g.Fuente = tipo == 1 ? "CPC sistema" : "CPC datos";
      g.Off = tipo == 1 ? 2 : 0;
      hecho = true;
    }
  }
  if (!hecho) g = DeEspecificacion(Sector0(V));

  // What CP/M itself would refuse, and what would not fit the image's sectors.
  if (g.Psh < 0 || g.Psh > 7 || g.Bsh < 3 || g.Bsh > 7 || g.Bsh < g.Psh || g.SPT < 1 ||
      g.BloquesDir < 1 || g.BloquesDir > kMaxBloquesDir)
    Invalida();
  if (g.OffBytes < 0) {
    if (g.Pistas * g.Caras <= g.Off) Invalida();
    g.OffBytes = int64_t(g.Off) * g.SPT * (int64_t(128) << g.Psh);
  }
  // Reserved tracks count as CP/M counts them, in tracks of one side (the PCW 720K
  // disc reserves one, not one per side), so every block CP/M can use is ours too.
  if (g.Bloques == 0) g.Bloques = (int64_t(g.Pistas) * g.Caras - g.Off) * g.SPT >> (g.Bsh - g.Psh);
  const int64_t sector = V.LongSector();
  if (g.Bloques <= g.BloquesDir || g.Bloques > 65536 || (int64_t(128) << g.Bsh) < sector ||
      ((int64_t(128) << g.Bsh) % sector) != 0 || g.OffBytes % sector != 0)
    Invalida();

  if (g.Fuente != "YAZE") {
    if (dsk) {
      if (H.NPistas() < g.Pistas || H.NCaras() < g.Caras || H.NSectores() < g.SPT)
        throw ESistema(T("Geometría de imagen erronea"));
    } else if (dynamic_cast<TIm_Hardware*>(&H) && H.NPistas() > 0) {
      // Devices that report no CHS geometry (loop and USB devices) are not checked.
      if (H.NPistas() < g.Pistas || H.NCaras() != g.Caras || H.NSectores() < g.SPT)
        throw ESistema(T("Geometría de hard erronea"));
    }
  }
  return g;
}

std::string TSis_CPM::Motivo(TDisco& Dsk, const TVolumen& V) {
  TImagen& H = *Dsk.Hard;
  if (auto* d = dynamic_cast<TIm_DSK*>(&H); d && (d->MSector == 0x41 || d->MSector == 0xC1))
    return {};
  if (dynamic_cast<TIm_YAZE*>(&H)) return {};
  if (V.LongSector() < 8) return "sectors of " + std::to_string(V.LongSector()) + " bytes";
  std::vector<uint8_t> s(V.LongSector(), 0);
  if (!V.LeeSiExiste(0, 1, s)) return "sector 0 unreadable";
  if ((s[0] <= 3 && s[4] == 2) || (s[0] == 0xE5 && s[4] == 0xE5)) return {};
  return "not a CPC DSK of CP/M sectors, a YAZE image or a PCW/+3 disk specification";
}
