#include "images/semiraw.h"

#include <cstring>
#include <vector>

#include "core/lector.h"

const CIm_Virtual TIm_RawCab::Clase = ClaseImagen<TIm_RawCab>("TIm_RawCab");

namespace {

constexpr size_t kCabecera = 65536;  // what detection and opening look at
constexpr char kDuplicator[] = "Image file of a diskette by THE DUPLICATOR";

std::vector<uint8_t> LeeCabecera(TStream& St) {
  std::vector<uint8_t> h(kCabecera);
  h.resize(St.ReadAt(0, h));
  return h;
}

// Little-endian fields of the header; bytes past the end of a short file read as 0.
struct TCab {
  const std::vector<uint8_t>& H;
  uint8_t U8(size_t i) const { return i < H.size() ? H[i] : 0; }
  uint16_t Le16(size_t i) const { return uint16_t(U8(i) | (U8(i + 1) << 8)); }
  uint32_t Le32(size_t i) const { return uint32_t(Le16(i)) | (uint32_t(Le16(i + 2)) << 16); }
  bool Texto(size_t i, const char* s, size_t n) const {
    return i + n <= H.size() && std::memcmp(H.data() + i, s, n) == 0;
  }

  bool EsC() const { return Le32(8) == 4096; }
  bool EsD() const {
    return U8(0) == 18 && (U8(1) == 1 || U8(1) == 2) && (U8(2) & 3) == 1 && U8(3) == 1 &&
           U8(4) == 0;
  }
  bool EsE() const {
    return Texto(0, "dk", 2) && (U8(8) == 40 || U8(8) == 80) && (U8(9) == 1 || U8(9) == 2);
  }
  bool EsF() const { return Texto(0, "RS-I", 4); }
};

int32_t Log2Abajo(uint32_t v) {
  int32_t l = -1;
  while (v) {
    v >>= 1;
    ++l;
  }
  return l;
}

// The sector lengths a kind-C header may give: 128 bytes to 32 KiB.
int32_t LSectorC(const TCab& c) {
  const int32_t l = Log2Abajo(c.Le32(16));
  return l >= 7 && l <= 15 ? l : -1;
}

}  // namespace

bool TIm_RawCab::Detecta(TStream& St) {
  const auto h = LeeCabecera(St);
  const TCab c{h};
  if (c.Texto(0, "IM", 2) && c.U8(5118) == 0x55 && c.U8(5119) == 0xAA) return true;  // A
  if (c.Texto(0, kDuplicator, sizeof kDuplicator)) return true;  // B, with its zero byte
  // A kind-C header with no usable sector length is not taken (it could not be read).
  if (h.size() >= 12 && c.Le32(0) == 0 && c.EsC() && LSectorC(c) > 0) return true;
  if (c.EsD() && St.Size() % 256 > 4) return true;
  return c.EsE() || c.EsF();
}

TIm_RawCab::TIm_RawCab(std::unique_ptr<TStream> St) : TIm_Virtual(std::move(St)) {
  // The type can also be chosen by hand, so not every test of Detecta is repeated.
  LSector = 9;
  const auto h = LeeCabecera(*Stream);
  const TCab c{h};
  const uint64_t tam = Stream->Size();
  bool sinGeometria = false;
  if (c.Texto(0, "IM", 2)) {
    Offs = 4608;
    sinGeometria = true;
  } else if (c.Texto(0, "Im", 2)) {  // how a kind-B text begins
    Offs = 1536;
    sinGeometria = true;
  } else {
    if (c.EsC()) {
      const int32_t l = LSectorC(c);
      if (l < 0)
        throw EImagen(Formato("Tamaño de sector no válido en la cabecera: %d", c.Le32(16)));
      Offs = 4096;
      LSector = l;
      // Geometry fields beyond a signed 32-bit number are not a geometry at all.
      const uint32_t s = c.Le32(20), k = c.Le32(24), p = c.Le32(28);
      if (s <= INT32_MAX && k <= INT32_MAX && p <= INT32_MAX) {
        NSectores = int32_t(s);
        NCaras = int32_t(k);
        NPistas = int32_t(p);
      }
    }
    if (c.EsD()) {
      Offs = int64_t(tam % 256);
      LSector = 8;
      NSectores = 18;
      NCaras = c.U8(1);
      NPistas = int32_t((tam - uint64_t(Offs)) / (18 * 256 * uint64_t(NCaras)));
    }
    if (c.EsE()) {
      Offs = c.Le16(2);
      LSector = 8;
      NSectores = 18;
      NCaras = c.U8(9);
      NPistas = c.U8(8);
    }
  }
  if (!sinGeometria && c.EsF()) {
    Offs = c.Le16(9);
    LSector = (c.U8(8) & 1) ? 8 : 9;
    sinGeometria = true;
  }
  if (!sinGeometria) {
    uint64_t n = 0;
    if (NSectores >= 0 && NCaras >= 0 && NPistas >= 0 &&
        lec::ProductoSeguro(uint64_t(NSectores), uint64_t(NCaras), n) &&
        lec::ProductoSeguro(n, uint64_t(NPistas), n) && n <= uint64_t(INT64_MAX))
      NSects = int64_t(n);
  }
  // Without a geometry in the header the disk is as long as the sectors the file holds.
  if (NSects <= 0) NSects = tam > uint64_t(Offs) ? int64_t((tam - uint64_t(Offs)) >> LSector) : 0;
  // Images with a 4096-byte header come from PC-98 emulators: their FAT names are
  // Shift-JIS.
  NombresShiftJIS = Offs == 4096;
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
