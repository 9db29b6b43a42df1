/*
 * Decodes the big-endian structures of an HFS Plus volume and finds where the volume starts.
 * Localiza views the medium in 512-byte sectors, steps into an HFS wrapper if there is one, and
 * has Cabecera check the header found there. A failure returns false with a reason and may leave
 * the result partly filled.
 */
#include "filesystems/hfsplus/hfsplus_formato.h"

#include <bit>
#include <ctime>

#include "core/lector.h"
#include "core/transferencia.h"

namespace hfsp {

namespace {

constexpr int64_t kSegundos1904a1970 = 2082844800;
constexpr uint32_t kMaxBloque = 1u << 20;  // the largest unit a volume view takes

std::string Hex4(uint16_t V) { return Formato("0x%04X", int64_t(V)); }

// The volume header in sector 2 of V, checked; false with the reason otherwise.
bool Cabecera(const TVolumen& V, TCabecera& C, std::string& Motivo) {
  std::vector<uint8_t> s(kSector);
  if (!V.LeeSiExiste(2, 1, s)) {
    Motivo = "no sector at byte 1024";
    return false;
  }
  C = LeeCabecera(s);
  // Each signature is accepted only with its own version, so a mismatched pair is reported with
  // the version found.
  const bool plus = C.Firma == kFirmaHFSPlus && C.Version == 4;
  const bool x = C.Firma == kFirmaHFSX && C.Version == 5;
  if (!plus && !x) {
    Motivo = C.Firma == kFirmaHFSPlus || C.Firma == kFirmaHFSX
                 ? Formato("signature %s with version %d", Hex4(C.Firma), C.Version)
                 : "no \"H+\" or \"HX\" at byte 1024";
    return false;
  }
  if (C.TamBloque < kSector || C.TamBloque > kMaxBloque || !std::has_single_bit(C.TamBloque)) {
    Motivo = Formato("block size %d", int64_t(C.TamBloque));
    return false;
  }
  if (C.TotalBloques == 0) {
    Motivo = "no allocation blocks";
    return false;
  }
  return true;
}

}  // namespace

// B must hold at least 64 bytes, as nothing here checks it: eight pairs of start block and block
// count.
TRegistroExt LeeRegistroExt(std::span<const uint8_t> B) {
  TRegistroExt r;
  for (size_t i = 0; i < r.size(); ++i) r[i] = {lec::Be32(&B[8 * i]), lec::Be32(&B[8 * i + 4])};
  return r;
}

TFork LeeFork(std::span<const uint8_t> B) {
  TFork f;
  f.Largo = lec::Be64(&B[0]);
  f.Bloques = lec::Be32(&B[12]);
  f.Ext = LeeRegistroExt(B.subspan(16, 64));
  return f;
}

// The last fork ends at 432 + 80 = 512, so a full sector is needed.
TCabecera LeeCabecera(std::span<const uint8_t> B) {
  const lec::TLector<ESistema> m(B, "HFS Plus: cabecera de volumen corta");
  TCabecera c;
  c.Firma = m.Be16(0);
  c.Version = m.Be16(2);
  c.Atributos = m.Be32(4);
  c.BloqueDiario = m.Be32(12);
  c.Creado = m.Be32(16);
  c.Modificado = m.Be32(20);
  c.Ficheros = m.Be32(32);
  c.Carpetas = m.Be32(36);
  c.TamBloque = m.Be32(40);
  c.TotalBloques = m.Be32(44);
  c.BloquesLibres = m.Be32(48);
  c.Asignacion = LeeFork(m.Trozo(112, 80));
  c.Extensiones = LeeFork(m.Trozo(192, 80));
  c.Catalogo = LeeFork(m.Trozo(272, 80));
  c.Atributos_ = LeeFork(m.Trozo(352, 80));
  c.Arranque = LeeFork(m.Trozo(432, 80));
  return c;
}

bool Localiza(const TVolumen& V, TSitio& S, std::string& Motivo) {
  S.Volumen = V.EnSectoresDe(9);
  S.Envuelto = false;
  std::vector<uint8_t> s(kSector);
  if (!S.Volumen.LeeSiExiste(2, 1, s)) {
    Motivo = "no sector at byte 1024";
    return false;
  }
  if (lec::Be16(s.data()) == kFirmaHFS) {
    // An HFS wrapper: the master directory block names the embedded volume by its
    // extent in the wrapper's allocation blocks.
    if (lec::Be16(&s[124]) != kFirmaHFSPlus) {
      Motivo = "an HFS volume with no embedded HFS Plus volume";
      return false;
    }
    const uint32_t tam = lec::Be32(&s[20]);
    const uint64_t primero = lec::Be16(&s[28]);
    const uint64_t inicio = lec::Be16(&s[126]), cuantos = lec::Be16(&s[128]);
    if (tam == 0 || tam % kSector != 0 || cuantos == 0) {
      Motivo = Formato("wrapper with blocks of %d bytes and an embedded extent of %d", int64_t(tam),
                       int64_t(cuantos));
      return false;
    }
    // Converts wrapper blocks to sectors: with 4096-byte blocks this is 8, so a first block at
    // sector 16 and an extent of 100 blocks from block 10 give sector 96 and 800 sectors.
    const uint64_t porBloque = tam / kSector;
    S.Volumen =
        S.Volumen.Tramo(int64_t(primero + inicio * porBloque), int64_t(cuantos * porBloque));
    S.Envuelto = true;
  }
  if (!Cabecera(S.Volumen, S.Cab, Motivo)) {
    if (S.Envuelto) Motivo = "embedded volume: " + Motivo;
    return false;
  }
  return true;
}

// Zero stands for no date and stays zero. Other values become local time.
double Momento(uint32_t Segundos) {
  if (Segundos == 0) return 0;
  // The subtraction is done in signed 64 bits because dates before 1970 come out negative;
  // 2082844800 gives exactly 0.
  const std::time_t t = std::time_t(int64_t(Segundos) - kSegundos1904a1970);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return FechaAMomento(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec);
}

}  // namespace hfsp
