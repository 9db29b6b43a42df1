/*
 * Opens a VDI image and serves its sectors block by block through TIm_Disperso. The constructor
 * checks the header, then fills Mapa and the fields that place blocks in the file; LeeBloque needs
 * all of them to turn a block number into a file position. Motivo tests just the length and the
 * signature, so an image it accepts can still be refused on opening for its version, type or
 * sizes.
 */
#include "images/vdi.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/lector.h"
#include "core/texto.h"

const CIm_Virtual TIm_VDI::Clase = ClaseImagen<TIm_VDI>("TIm_VDI");

namespace {

constexpr uint32_t kFirma = 0xBEDA107F;
constexpr size_t kCabecera = 512;
constexpr uint64_t kMaxBloques = uint64_t(1) << 24;

// 400 bytes cover the last field the constructor takes, which ends at 388. Callers zero the buffer
// first, so whatever a file shorter than 512 bytes lacks reads as zero.
bool LeeCabecera(TStream& St, uint8_t (&h)[kCabecera]) {
  return St.ReadAt(0, h) >= 400 && lec::Le32(h + 64) == kFirma;
}

}  // namespace

std::string TIm_VDI::Motivo(TStream& St) {
  uint8_t h[kCabecera] = {};
  if (LeeCabecera(St, h)) return {};
  return "no 0xBEDA107F at 64";
}

TIm_VDI::TIm_VDI(std::unique_ptr<TStream> St) : TIm_Disperso(std::move(St), "VDI") {
  uint8_t b[kCabecera] = {};
  if (!LeeCabecera(*Stream, b)) Danada(T("falta la cabecera"));
  lec::TLector<EImagen> h(b, "VDI");
  const uint32_t version = h.Le32(68);
  if (version >> 16 != 1)
    throw EImagen(Formato(T("Imagen VDI de la versión %d.%d: no se sabe leer"), version >> 16,
                          version & 0xFFFF));
  Tipo = h.Le32(76);
  if (Tipo == 4) throw EImagen(T("Imagen VDI diferencial: necesita su imagen madre"));
  if (Tipo != 1 && Tipo != 2)
    throw EImagen(Formato(T("Imagen VDI de tipo %d: no se sabe leer"), Tipo));
  const uint32_t mapa = h.Le32(340);
  Datos_ = h.Le32(344);
  // Clamped before the cast, so a field above INT32_MAX does not become a negative geometry.
  Geo_.NPistas = int32_t(std::min<uint32_t>(h.Le32(348), INT32_MAX));
  Geo_.NCaras = int32_t(std::min<uint32_t>(h.Le32(352), INT32_MAX));
  Geo_.NSectores = int32_t(std::min<uint32_t>(h.Le32(356), INT32_MAX));
  const uint32_t sector = h.Le32(360);
  const uint64_t tamano = h.Le64(368);
  const uint32_t bloque = h.Le32(376);
  Extra_ = h.Le32(380);
  const uint32_t bloques = h.Le32(384);
  if (sector != 512) Danada(Formato(T("sectores de %d bytes"), sector));
  if (!std::has_single_bit(bloque) || bloque < 512 || bloque > (uint32_t(1) << 28))
    Danada(Formato(T("tamaño de bloque de %d bytes"), bloque));
  // The single set bit checked above makes this logarithm exact. It counts sectors, not bytes: a 1
  // MiB block gives 20 - 9 = 11, that is 2048 sectors.
  LBloque = std::countr_zero(bloque) - 9;
  Bloque_ = uint64_t(bloque) + Extra_;
  PonTamano(tamano);

  // The map as far as the file holds it; blocks past it read as zeros.
  const auto t = LeeTabla(*Stream, mapa, bloques, 4, kMaxBloques, T("el mapa de bloques"));
  Mapa.resize(t.size() / 4);
  for (size_t i = 0; i < Mapa.size(); ++i) Mapa[i] = lec::Le32(&t[4 * i]);
}

void TIm_VDI::LeerProps(TLineas& S) {
  S.push_back(Tipo == 2 ? T("Tipo=Imagen VDI fija") : T("Tipo=Imagen VDI dinámica"));
  TImagen::LeerProps(S);
}

void TIm_VDI::LeeBloque(uint64_t Bloque, uint32_t Dentro, uint32_t C, uint8_t* B) {
  const size_t bytes = size_t(C) << 9;
  const uint32_t e = Bloque < Mapa.size() ? Mapa[size_t(Bloque)] : kLibre;
  if (e == kLibre || e == kCeros) return void(std::memset(B, 0, bytes));
  uint64_t pos;
  // Checked arithmetic, since entry and offsets come from the file. With 1 MiB blocks, no extra
  // bytes and data at 2097152, entry 3 and sector 8 give 3145728 + 2097152 + 4096 = 5246976.
  if (!lec::ProductoSeguro(e, Bloque_, pos) || !lec::SumaSegura(pos, Datos_, pos) ||
      !lec::SumaSegura(pos, Extra_ + (uint64_t(Dentro) << 9), pos))
    Danada(T("bloque fuera del fichero"));
  LeeExacto(*Stream, pos, std::span(B, bytes));
}
