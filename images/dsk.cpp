#include "images/dsk.h"

#include <algorithm>
#include <cstring>

#include "core/lector.h"

const CIm_Virtual TIm_DSK::Clase = ClaseImagen<TIm_DSK>("TIm_DSK");

namespace {

constexpr uint64_t kBloque = 256;   // information blocks and extended-layout padding
constexpr int kMaxSectores = 29;    // sector records that fit a track information block
constexpr size_t kTabla = 52;       // extended layout: track sizes / 256, one byte each
constexpr uint8_t kRelleno = 0xE5;  // what sectors the image lacks read as

bool EsTrac(const uint8_t* B) { return std::memcmp(B, "Trac", 4) == 0; }

// The bytes of a sector the file really holds from Pos on, at most Quiere.
uint32_t Disponible(uint64_t Pos, uint64_t Quiere, uint64_t Fin) {
  return Pos >= Fin ? 0 : uint32_t(std::min(Quiere, Fin - Pos));
}

}  // namespace

std::string TIm_DSK::Motivo(TStream& St) {
  uint8_t b[8];
  if (St.ReadAt(0, b) < 8) return "shorter than 8 bytes";
  if (std::memcmp(b, "EXTENDED", 8) == 0 || std::memcmp(b, "MV - CPC", 8) == 0) return {};
  return "no \"MV - CPC\" or \"EXTENDED\" at 0";
}

pst::TDiscoPistas LeePistasDSK(TStream& St) {
  uint8_t h[kBloque] = {};
  if (St.ReadAt(0, h) < kBloque) throw EImagen("Imagen DSK incompleta: falta el bloque de disco");
  const bool ext = std::memcmp(h, "EXTENDED", 8) == 0;
  pst::TDiscoPistas d;
  d.Pistas = h[48];
  d.Caras = h[49];
  const int total = d.Pistas * d.Caras;
  if (total == 0) throw EImagen("Imagen DSK sin pistas");
  d.Lugar.resize(size_t(total));
  const uint64_t fin = St.Size();
  const uint64_t tamEstandar = lec::Le16(h + 50);
  if (!ext && tamEstandar < kBloque)
    throw EImagen(Formato("Imagen DSK: tamaño de pista %d, menor que su bloque de información",
                          int64_t(tamEstandar)));

  // The extended layout's table of track sizes: a 0 marks an absent track (no block in
  // the file). Places beyond the table, or all of them when a writer left it empty,
  // count as present and are found by their "Trac" blocks.
  const int enTabla = std::min<int>(total, int(kBloque - kTabla));
  bool conTabla = false;
  for (int i = 0; ext && i < enTabla; ++i) conTabla |= h[kTabla + size_t(i)] != 0;
  auto ausente = [&](int k) { return conTabla && k < enTabla && h[kTabla + size_t(k)] == 0; };

  uint64_t pos = kBloque;
  int k = 0;
  uint8_t ib[kBloque];
  for (;;) {
    while (k < total && ausente(k)) ++k;
    if (pos > fin || fin - pos < kBloque) break;
    if (St.ReadAt(pos, ib) < kBloque) break;
    if (ext && !EsTrac(ib)) {
      // Resynchronise: the next 256-byte boundary that starts a track block.
      uint64_t q = pos / kBloque * kBloque + kBloque;
      bool hallado = false;
      for (; q <= fin && fin - q >= kBloque; q += kBloque)
        if (St.ReadAt(q, ib) == kBloque && EsTrac(ib)) {
          hallado = true;
          break;
        }
      if (!hallado) break;
      pos = q;
    }
    if (k >= total) {
      Registra(Formato("Imagen DSK: más bloques de pista que las %d pistas por caras; se ignoran",
                       total));
      break;
    }
    const int n = ib[21];
    if (n > kMaxSectores)
      throw EImagen(
          Formato("Imagen DSK: la pista %d declara %d sectores (caben %d)", k, n, kMaxSectores));
    pst::TPista p;
    p.Cilindro = k / d.Caras;
    p.Cara = k % d.Caras;
    p.N = ib[20];
    p.Gap3 = ib[22];
    p.Relleno = ib[23];
    const uint64_t datos0 = pos + kBloque;
    uint64_t datos = datos0;
    // Standard layout: every sector's slot is 128 x 2^(the track's code) long, and
    // what lies past the track block is not the sector's.
    const uint64_t ranura = uint64_t(128) << std::min<uint8_t>(p.N, 8);
    const uint64_t finPista = std::min(fin, pos + tamEstandar);
    for (int i = 0; i < n; ++i) {
      const uint8_t* it = ib + 24 + 8 * i;
      pst::TSectorPista s;
      s.Id = {it[0], it[1], it[2], it[3]};
      s.ST1 = it[4];
      s.ST2 = it[5];
      if (ext) {
        const uint64_t guardado = lec::Le16(it + 6) ? lec::Le16(it + 6) : s.Tamano();
        s.Pos = datos;
        s.Guardado = Disponible(datos, guardado, fin);
        datos += guardado;
      } else {
        s.Pos = datos0 + uint64_t(i) * ranura;
        s.Guardado = Disponible(s.Pos, std::min<uint64_t>(ranura, s.Tamano()), finPista);
      }
      p.Sectores.push_back(s);
    }
    d.Lugar[size_t(k)] = std::move(p);
    if (!ext)
      pos += tamEstandar;
    else if (conTabla && k < enTabla)
      pos += uint64_t(h[kTabla + size_t(k)]) * kBloque;
    else
      pos = std::max(datos, pos + kBloque);  // padding up to the next block: resynchronised
    ++k;
  }
  if (d.Presentes() == 0) throw EImagen("Imagen DSK sin pistas");
  return d;
}

TIm_DSK::TIm_DSK(std::unique_ptr<TStream> St) : TIm_Virtual(std::move(St)) {
  uint8_t firma[8] = {};
  Stream->ReadAt(0, firma);
  Extendida = std::memcmp(firma, "EXTENDED", 8) == 0;
  Pistas = LeePistasDSK(*Stream);
  Geo_.NPistas = Pistas.Pistas;
  Geo_.NCaras = Pistas.Caras;
  // The format is what most tracks carry: a copy-protected track (one large sector,
  // small sectors, odd numbers) neither decides the numbering nor stops the disc from
  // opening; its sectors read as filler. Ties go to the smaller count.
  int cuenta[kMaxSectores + 1] = {};
  for (auto& p : Pistas.Lugar)
    if (p) ++cuenta[p->Sectores.size()];
  int porPista = 0;
  for (int n = 1; n <= kMaxSectores; ++n)
    if (cuenta[n] > cuenta[porPista]) porPista = n;
  int menorN = 256;
  MSector = 256;
  for (auto& p : Pistas.Lugar) {
    if (!p || int(p->Sectores.size()) != porPista) continue;
    MSector = std::min(MSector, p->MenorR());
    for (auto& s : p->Sectores) menorN = std::min<int>(menorN, s.Id.N);
  }
  // Only discs whose smallest sectors are 512 bytes, on tracks that have some.
  if (porPista == 0 || menorN != 2) throw EImagen("Imagen no estándar");
  Geo_.NSectores = porPista;
  Geo_.LSector = 9;
  Geo_.NSects = int64_t(Geo_.NSectores) * Geo_.NPistas * Geo_.NCaras;
}

TIm_DSK::TUbicacion TIm_DSK::Ubicacion(int64_t N) const {
  if (N < 0 || N >= Geo_.NSects || Geo_.NSectores <= 0) return {};
  const auto k = size_t(N / Geo_.NSectores);
  const int d = int(N % Geo_.NSectores);
  if (k >= Pistas.Lugar.size() || !Pistas.Lugar[k] || MSector + d > 255) return {};
  const pst::TSectorPista* s = Pistas.Lugar[k]->Busca(uint8_t(MSector + d));
  if (!s) return {};
  return {s->Pos, std::min<uint32_t>(s->Guardado, LongSector())};
}

void TIm_DSK::LeerProps(TLineas& S) {
  S.push_back("Tipo=Imagen CP/M");
  TImagen::LeerProps(S);
  S.push_back(Formato("Sector Ini.=%x", MSector));
}

void TIm_DSK::Lee(int64_t N, int32_t C, std::span<uint8_t> B) {
  if (Geo_.LSector == 0) throw EImagen("Imagen no inicializada (RD)");
  const size_t t = LongSector();
  // Sectors whose data follow each other in the file are read with one request.
  for (int32_t i = 0; i < C;) {
    const TUbicacion u = Ubicacion(N + i);
    int32_t j = i + 1;
    if (u.Largo == t)
      while (j < C) {
        const TUbicacion v = Ubicacion(N + j);
        if (v.Largo != t || v.Pos != u.Pos + uint64_t(j - i) * t) break;
        ++j;
      }
    auto trozo = B.subspan(size_t(i) * t, size_t(j - i) * t);
    const size_t quiere = j - i > 1 ? trozo.size() : u.Largo;  // a run holds only whole sectors
    const size_t leidos = quiere ? Stream->ReadAt(u.Pos, trozo.first(quiere)) : 0;
    std::fill(trozo.begin() + ptrdiff_t(leidos), trozo.end(), kRelleno);
    i = j;
  }
}

void TIm_DSK::Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) {
  if (Geo_.LSector == 0) throw EImagen("Imagen no inicializada (WR)");
  const size_t t = LongSector();
  // Every sector is checked before the first byte is written.
  for (int32_t i = 0; i < C; ++i) {
    const TUbicacion u = Ubicacion(N + i);
    if (u.Largo == 0)
      throw EImagen(Formato("Imagen DSK: el sector %d no está en la imagen; no se escribe", N + i));
    if (u.Largo < t)
      throw EImagen(
          Formato("Imagen DSK: el sector %d está guardado incompleto; no se escribe", N + i));
  }
  for (int32_t i = 0; i < C;) {
    const uint64_t pos = Ubicacion(N + i).Pos;
    int32_t j = i + 1;
    while (j < C && Ubicacion(N + j).Pos == pos + uint64_t(j - i) * t) ++j;
    Stream->WriteAt(pos, B.subspan(size_t(i) * t, size_t(j - i) * t));
    i = j;
  }
}
