// File contents: mapped runs read in large transfers, holes and unwritten extents as
// zeros, inline data from i_block and its "system.data" attribute.
#include <algorithm>
#include <cstring>

#include "core/lector.h"
#include "filesystems/ext/ext.h"

using namespace ext;

namespace {
constexpr uint64_t kTransferencia = 4 << 20;  // bytes per read
constexpr uint8_t kIndiceSistema = 7;         // extended attributes "system."
}  // namespace

std::vector<uint8_t> TSis_Ext::EnLinea(const TInodo& I, uint32_t N, uint64_t Max) {
  if (I.Tamano > Max)
    throw ESistema(Formato(T("ext: el inodo %d tiene %d bytes en línea"), int64_t(N),
                           int64_t(I.Tamano & INT64_MAX)));
  std::vector<uint8_t> r(I.Bloque.begin(), I.Bloque.end());
  std::vector<uint8_t> resto;
  if (AtributoEnInodo(I, kIndiceSistema, "data", resto))
    r.insert(r.end(), resto.begin(), resto.end());
  if (I.Tamano > r.size())
    throw ESistema(Formato(T("ext: el inodo %d dice %d bytes en línea y guarda %d"), int64_t(N),
                           int64_t(I.Tamano), int64_t(r.size())));
  return r;
}

std::vector<uint8_t> TSis_Ext::Contenido(const TInodo& I, uint32_t N, uint64_t Max) {
  if (I.Flags & kFlagEnLinea) {
    auto r = EnLinea(I, N, Max);
    r.resize(size_t(I.Tamano));
    return r;
  }
  if (I.Tamano > Max)
    throw ESistema(
        Formato(T("ext: el inodo %d tiene %d bytes"), int64_t(N), int64_t(I.Tamano & INT64_MAX)));
  const uint64_t bs = S_.LongBloque();
  const uint64_t bloques = (I.Tamano + bs - 1) >> S_.BitBloque;
  std::vector<uint8_t> r(size_t(bloques << S_.BitBloque), 0);
  for (const TTramo& t : Mapa(I, N, bloques))
    if (!t.Cero)
      LeeSectores(
          int64_t(t.Fisico), int32_t(t.Largo),
          std::span(r).subspan(size_t(t.Logico << S_.BitBloque), size_t(t.Largo << S_.BitBloque)));
  r.resize(size_t(I.Tamano));
  return r;
}

void TSis_Ext::LeeArchivo(TStream& St, TArchivo& A, const TOpciones&) {
  const TCallBack& c = Datos(A);
  if (A.Tipo() != TTipoArchivo::Fichero) return;
  const TInodo I = Inodo(c.Inodo);
  if ((I.Tipo()) != kRegular)
    throw ESistema(Formato(T("ext: el inodo %d ya no es un fichero"), int64_t(c.Inodo)));
  if (I.Flags & kFlagCifrado)
    throw ESistema(Formato(T("ext: \"%s\" está cifrado; no se puede leer sin su clave"), A.Ruta()));
  if (I.Flags & kFlagEnLinea) {
    const auto d = EnLinea(I, c.Inodo, UINT64_MAX);
    St.Write(std::span(d).first(size_t(I.Tamano)));
    return;
  }
  const uint64_t bs = S_.LongBloque();
  const uint64_t bloques = (I.Tamano + bs - 1) >> S_.BitBloque;
  const auto mapa = Mapa(I, c.Inodo, bloques);
  const uint64_t porLectura = std::max<uint64_t>(kTransferencia >> S_.BitBloque, 1);
  std::vector<uint8_t> b(
      size_t(std::min(porLectura, std::max<uint64_t>(bloques, 1)) << S_.BitBloque));
  uint64_t pos = 0;  // bytes given so far
  // Zeros up to byte Hasta of the file (a hole, an unwritten extent, the end).
  const auto ceros = [&](uint64_t Hasta) {
    Hasta = std::min(Hasta, I.Tamano);
    if (pos >= Hasta) return;
    std::fill(b.begin(), b.end(), 0);
    while (pos < Hasta) {
      const size_t n = size_t(std::min<uint64_t>(b.size(), Hasta - pos));
      St.Write(std::span(b).first(n));
      pos += n;
    }
  };
  for (const TTramo& t : mapa) {
    ceros(t.Logico << S_.BitBloque);
    if (t.Cero) {
      ceros((t.Logico + t.Largo) << S_.BitBloque);
      continue;
    }
    for (uint64_t k = 0; k < t.Largo && pos < I.Tamano; k += porLectura) {
      const uint64_t n = std::min(porLectura, t.Largo - k);
      const auto trozo = std::span(b).first(size_t(n << S_.BitBloque));
      LeeSectores(int64_t(t.Fisico + k), int32_t(n), trozo);
      const size_t dar = size_t(std::min<uint64_t>(trozo.size(), I.Tamano - pos));
      St.Write(trozo.first(dar));
      pos += dar;
    }
  }
  ceros(I.Tamano);
}
