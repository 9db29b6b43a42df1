/*
 * Splits a sector request into runs that each stay inside one block and hands them to the derived
 * format's LeeBloque, so a format only has to locate a block. Derived constructors set LBloque and
 * call PonTamano before sectors are read. The table and exact-read helpers turn short files into a
 * log entry or an EImagen naming the format.
 */
#include "images/disperso.h"

#include <algorithm>
#include <cstring>

#include "core/texto.h"

TIm_Disperso::TIm_Disperso(std::unique_ptr<TStream> St, std::string Formato)
    : TIm_Virtual(std::move(St)), Formato_(std::move(Formato)) {
  // Read-only: the opening keeps it so, and every write is refused before it gets here.
  RW_ = false;
  Geo_.LSector = 9;
}

void TIm_Disperso::LeerProps(TLineas& S) {
  S.push_back(Formato(T("Tipo=Imagen %s"), Formato_));
  TImagen::LeerProps(S);
}

void TIm_Disperso::Lee(int64_t N, int32_t C, std::span<uint8_t> B) {
  uint8_t* p = B.data();
  uint64_t s = uint64_t(N);
  uint64_t quedan = uint64_t(C);
  const uint64_t porBloque = uint64_t(1) << LBloque;
  while (quedan > 0) {
    // A block's sector count is a power of two, so the mask gives the remainder. With LBloque 7
    // (128 sectors), N 120 and C 20 make a run of 8 at sector 120 of block 0, then 12 at sector 0
    // of block 1.
    const uint64_t dentro = s & (porBloque - 1);
    const uint64_t run = std::min(quedan, porBloque - dentro);
    LeeBloque(s >> LBloque, uint32_t(dentro), uint32_t(run), p);
    p += run << LSector();
    s += run;
    quedan -= run;
  }
}

void TIm_Disperso::Escribe(int64_t, int32_t, std::span<const uint8_t>) {
  throw EImagen(T("Imágen de sólo lectura"));
}

void TIm_Disperso::LeeExacto(TStream& St, uint64_t Pos, std::span<uint8_t> B) const {
  if (!B.empty() && St.ReadAt(Pos, B) < B.size())
    throw EImagen(Formato(T("Imagen %s incompleta: faltan datos en el byte %d del fichero"),
                          Formato_, int64_t(std::min<uint64_t>(Pos, INT64_MAX))));
}

std::vector<uint8_t> TIm_Disperso::LeeTabla(TStream& St, uint64_t Pos, uint64_t Pedidas,
                                            uint32_t Ancho, uint64_t Max,
                                            const std::string& Que) const {
  const uint64_t tam = St.Size();
  // Dividing what is left of the file avoids multiplying Pedidas by Ancho, which a huge claimed
  // count could overflow.
  const uint64_t caben = Pos < tam ? (tam - Pos) / Ancho : 0;
  const uint64_t leidas = std::min({Pedidas, caben, Max});
  if (leidas < Pedidas)
    Registra(Formato(T("Imagen %s: %s declara %d entradas; se leen %d"), Formato_, Que,
                     int64_t(std::min<uint64_t>(Pedidas, INT64_MAX)), int64_t(leidas)));
  std::vector<uint8_t> t(size_t(leidas) * Ancho);
  LeeExacto(St, Pos, t);
  return t;
}

void TIm_Disperso::Danada(const std::string& Que) const {
  throw EImagen(Formato(T("Imagen %s dañada: %s"), Formato_, Que));
}

void TIm_Disperso::PonTamano(uint64_t Bytes) {
  const uint64_t l = LongSector();
  const uint64_t n = Bytes / l + (Bytes % l != 0);
  // Far above any real disk, and every sector's byte offset still fits 63 bits.
  if (n > uint64_t(INT64_MAX) >> 21) Danada(T("tamaño de disco imposible"));
  Geo_.NSects = int64_t(n);
}

std::string TextoLegible(std::string_view B) {
  std::string r;
  for (char c : B) r += c >= 0x20 && c < 0x7F ? c : '?';
  return r;
}
