// The virtual controller's disk: an Extended DSK file read through the shared track
// reader, with each sector's stored data and each track's rate and mode bytes, and
// written back as Extended DSK.
#include <algorithm>
#include <cstring>

#include "core/excepciones.h"
#include "core/lector.h"
#include "core/texto.h"
#include "hardware/fdc_virtual.h"
#include "images/dsk.h"

namespace fdc {

namespace {

constexpr size_t kBloque = 256;
constexpr size_t kTabla = 52;  // track sizes / 256
constexpr size_t kMaxTabla = 256 - kTabla;
constexpr size_t kMaxSectoresPista = 29;  // items a track information block holds

}  // namespace

TPistaVirtual* TDiscoVirtual::Pista(int Cilindro, int Cara) {
  if (Cilindro < 0 || Cara < 0 || Cilindro >= Pistas || Cara >= Caras) return nullptr;
  auto& p = Lugar[size_t(Cilindro) * size_t(Caras) + size_t(Cara)];
  return p ? &*p : nullptr;
}

TPistaVirtual& TDiscoVirtual::CreaPista(int Cilindro, int Cara) {
  if (Cilindro >= Pistas || Cara >= Caras) {
    const int p = std::max(Pistas, Cilindro + 1), c = std::max(Caras, Cara + 1);
    std::vector<std::optional<TPistaVirtual>> l(size_t(p) * size_t(c));
    for (int i = 0; i < Pistas; ++i)
      for (int j = 0; j < Caras; ++j)
        l[size_t(i) * size_t(c) + size_t(j)] =
            std::move(Lugar[size_t(i) * size_t(Caras) + size_t(j)]);
    Lugar = std::move(l);
    Pistas = p;
    Caras = c;
  }
  auto& l = Lugar[size_t(Cilindro) * size_t(Caras) + size_t(Cara)];
  if (!l) l.emplace();
  return *l;
}

TDiscoVirtual TDiscoVirtual::Lee(TStream& St) {
  const pst::TDiscoPistas pistas = LeePistasDSK(St);
  TDiscoVirtual d;
  d.Pistas = pistas.Pistas;
  d.Caras = pistas.Caras;
  d.Lugar.resize(pistas.Lugar.size());
  const uint64_t fin = St.Size();
  // Sectors of a sound file never share bytes, so their data add up to less than the
  // file: more means blocks laid over each other, and copying them could cost many
  // times the file.
  uint64_t copiado = 0;
  for (size_t k = 0; k < pistas.Lugar.size(); ++k) {
    if (!pistas.Lugar[k]) continue;
    const pst::TPista& p = *pistas.Lugar[k];
    TPistaVirtual v;
    v.N = p.N;
    v.Gap3 = p.Gap3;
    v.Relleno = p.Relleno;
    // The track information block ends where its first sector's data begin; bytes 18
    // and 19 of it are the rate and the mode (0, unknown, in the standard layout).
    if (!p.Sectores.empty() && p.Sectores[0].Pos >= kBloque) {
      uint8_t rm[2] = {};
      if (St.ReadAt(p.Sectores[0].Pos - kBloque + 18, rm) == 2) {
        v.Velocidad = rm[0] <= 3 ? rm[0] : 0;
        v.Modo = rm[1] <= 2 ? rm[1] : 0;
      }
    }
    for (const pst::TSectorPista& s : p.Sectores) {
      TSectorVirtual sv;
      sv.Id = s.Id;
      sv.ST1 = s.ST1;
      sv.ST2 = s.ST2;
      // Weak sectors store several copies: the first one is what this drive reads.
      const uint32_t largo = std::min(s.Guardado, s.Tamano());
      if (largo && lec::Cabe(s.Pos, largo, fin)) {
        copiado += largo;
        if (copiado > fin) throw EImagen("Imagen DSK: pistas que se solapan");
        sv.Datos.resize(largo);
        sv.Datos.resize(St.ReadAt(s.Pos, sv.Datos));
      }
      v.Sectores.push_back(std::move(sv));
    }
    d.Lugar[k] = std::move(v);
  }
  return d;
}

std::vector<uint8_t> TDiscoVirtual::Serializa() const {
  if (Lugar.size() > kMaxTabla)
    throw EImagen(Formato("Imagen DSK: %d pistas por caras no caben en la tabla de pistas",
                          int64_t(Lugar.size())));
  std::vector<uint8_t> r(kBloque, 0);
  const char firma[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
  std::memcpy(r.data(), firma, 34);
  std::memcpy(r.data() + 34, "Sectorama", 9);
  r[48] = uint8_t(Pistas);
  r[49] = uint8_t(Caras);
  for (size_t k = 0; k < Lugar.size(); ++k) {
    if (!Lugar[k]) continue;
    const TPistaVirtual& p = *Lugar[k];
    if (p.Sectores.size() > kMaxSectoresPista)
      throw EImagen(Formato("Imagen DSK: la pista %d tiene %d sectores (caben %d)", int64_t(k),
                            int64_t(p.Sectores.size()), int64_t(kMaxSectoresPista)));
    std::vector<uint8_t> b(kBloque, 0);
    std::memcpy(b.data(), "Track-Info\r\n", 12);
    b[16] = uint8_t(k / size_t(Caras));
    b[17] = uint8_t(k % size_t(Caras));
    b[18] = p.Velocidad;
    b[19] = p.Modo;
    b[20] = p.N;
    b[21] = uint8_t(p.Sectores.size());
    b[22] = p.Gap3;
    b[23] = p.Relleno;
    for (size_t i = 0; i < p.Sectores.size(); ++i) {
      const TSectorVirtual& s = p.Sectores[i];
      uint8_t* it = b.data() + 24 + 8 * i;
      it[0] = s.Id.C;
      it[1] = s.Id.H;
      it[2] = s.Id.R;
      it[3] = s.Id.N;
      it[4] = s.ST1;
      it[5] = s.ST2;
      // A length of 0 would mean the whole sector: an empty sector keeps one byte.
      const size_t largo = std::max<size_t>(s.Datos.size(), 1);
      lec::PonLe16(it + 6, uint16_t(largo));
      b.insert(b.end(), s.Datos.begin(), s.Datos.end());
      if (s.Datos.empty()) b.push_back(p.Relleno);
    }
    b.resize((b.size() + kBloque - 1) / kBloque * kBloque, 0);
    if (b.size() > kMaxBloquePista)
      throw EImagen(Formato("Imagen DSK: la pista %d no cabe en un bloque de pista", int64_t(k)));
    r[kTabla + k] = uint8_t(b.size() / kBloque);
    r.insert(r.end(), b.begin(), b.end());
  }
  return r;
}

}  // namespace fdc
