#include "images/semiraw.h"

#include <string_view>
#include <vector>

#include "core/lector.h"

const CIm_Virtual TIm_RawCab::Clase = ClaseImagen<TIm_RawCab>("TIm_RawCab");

namespace {

constexpr size_t kCabecera = 65536;  // what detection and opening look at
constexpr char kDuplicator[] = "Image file of a diskette by THE DUPLICATOR";
constexpr const char* kIncompleta = "Cabecera de imagen semicruda incompleta";

std::vector<uint8_t> LeeCabecera(TStream& St) {
  std::vector<uint8_t> h(kCabecera);
  h.resize(St.ReadAt(0, h));
  return h;
}

// A test that needs bytes a short file does not have does not hold (Cumple).
using TLector = lec::TLector<EImagen>;

// The kinds told by their first bytes (numbers little-endian).
bool EsC(const TLector& H) {
  return Cumple([&] { return H.Le32(8) == 4096; });
}
bool EsD(const TLector& H) {
  return Cumple([&] {
    return H.U8(0) == 18 && (H.U8(1) == 1 || H.U8(1) == 2) && (H.U8(2) & 3) == 1 && H.U8(3) == 1 &&
           H.U8(4) == 0;
  });
}
bool EsE(const TLector& H) {
  return H.Es(0, "dk") &&
         Cumple([&] { return (H.U8(8) == 40 || H.U8(8) == 80) && (H.U8(9) == 1 || H.U8(9) == 2); });
}
bool EsF(const TLector& H) { return H.Es(0, "RS-I"); }

int32_t Log2Abajo(uint32_t v) {
  int32_t l = -1;
  while (v) {
    v >>= 1;
    ++l;
  }
  return l;
}

// The sector lengths a kind-C header may give: 128 bytes to 32 KiB.
int32_t LSectorC(const TLector& H) {
  const int32_t l = Log2Abajo(H.Le32(16));
  return l >= 7 && l <= 15 ? l : -1;
}

}  // namespace

std::string TIm_RawCab::Motivo(TStream& St) {
  const auto h = LeeCabecera(St);
  const TLector c(h, kIncompleta);
  // A: "IM" and the boot-sector mark at the end of the first sector; B: the text with
  // its zero byte.
  if (c.Es(0, "IM") && Cumple([&] { return c.U8(5118) == 0x55 && c.U8(5119) == 0xAA; })) return {};
  if (c.Es(0, std::string_view(kDuplicator, sizeof kDuplicator))) return {};
  // A kind-C header with no usable sector length is not taken (it could not be read).
  if (Cumple([&] { return c.Le32(0) == 0 && EsC(c) && LSectorC(c) > 0; })) return {};
  if (EsD(c) && St.Size() % 256 > 4) return {};
  if (EsE(c) || EsF(c)) return {};
  return "none of the six headers of semi-raw images";
}

TIm_RawCab::TIm_RawCab(std::unique_ptr<TStream> St) : TIm_Virtual(std::move(St)) {
  // The type can also be chosen by hand, so not every test of Detecta is repeated.
  Geo_.LSector = 9;
  const auto h = LeeCabecera(*Stream);
  const TLector c(h, kIncompleta);
  const uint64_t tam = Stream->Size();
  bool sinGeometria = false;
  if (c.Es(0, "IM")) {
    Offs = 4608;
    sinGeometria = true;
  } else if (c.Es(0, "Im")) {  // how a kind-B text begins
    Offs = 1536;
    sinGeometria = true;
  } else {
    if (EsC(c)) {
      const int32_t l = LSectorC(c);
      if (l < 0)
        throw EImagen(Formato("Tamaño de sector no válido en la cabecera: %d", c.Le32(16)));
      Offs = 4096;
      Geo_.LSector = l;
      // Geometry fields beyond a signed 32-bit number are not a geometry at all.
      const uint32_t s = c.Le32(20), k = c.Le32(24), p = c.Le32(28);
      if (s <= INT32_MAX && k <= INT32_MAX && p <= INT32_MAX) {
        Geo_.NSectores = int32_t(s);
        Geo_.NCaras = int32_t(k);
        Geo_.NPistas = int32_t(p);
      }
    }
    if (EsD(c)) {
      Offs = int64_t(tam % 256);
      Geo_.LSector = 8;
      Geo_.NSectores = 18;
      Geo_.NCaras = c.U8(1);
      Geo_.NPistas = int32_t((tam - uint64_t(Offs)) / (18 * 256 * uint64_t(Geo_.NCaras)));
    }
    if (EsE(c)) {
      Offs = c.Le16(2);
      Geo_.LSector = 8;
      Geo_.NSectores = 18;
      Geo_.NCaras = c.U8(9);
      Geo_.NPistas = c.U8(8);
    }
  }
  if (!sinGeometria && EsF(c)) {
    Offs = c.Le16(9);
    Geo_.LSector = (c.U8(8) & 1) ? 8 : 9;
    sinGeometria = true;
  }
  if (!sinGeometria) {
    uint64_t n = 0;
    if (Geo_.NSectores >= 0 && Geo_.NCaras >= 0 && Geo_.NPistas >= 0 &&
        lec::ProductoSeguro(uint64_t(Geo_.NSectores), uint64_t(Geo_.NCaras), n) &&
        lec::ProductoSeguro(n, uint64_t(Geo_.NPistas), n) && n <= uint64_t(INT64_MAX))
      Geo_.NSects = int64_t(n);
  }
  // Without a geometry in the header the disk is as long as the sectors the file holds.
  if (Geo_.NSects <= 0)
    Geo_.NSects = tam > uint64_t(Offs) ? int64_t((tam - uint64_t(Offs)) >> Geo_.LSector) : 0;
  // Images with a 4096-byte header come from PC-98 emulators: their FAT names are
  // Shift-JIS.
  ShiftJIS_ = Offs == 4096;
}

void TIm_RawCab::LeerProps(TLineas& S) {
  S.push_back("Tipo=Imagen semicruda");
  TImagen::LeerProps(S);
}

void TIm_RawCab::Lee(int64_t N, int32_t C, std::span<uint8_t> B) {
  LeeDelFlujo(uint64_t(Offs), N, C, B);
}

void TIm_RawCab::Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) {
  EscribeEnFlujo(uint64_t(Offs), N, C, B);
}
