/*
 * Gathers what the System Use entries of one directory record say into a TSusp. Area finds where
 * the entries start, and Analiza walks them and then any continuation area a CE entry names,
 * fetching blocks through the caller's Lee. Name and link pieces may be spread over entries and
 * areas, so their state lives across the whole walk. Damaged input ends the walk early and what
 * was gathered stays. TextoModo is separate and only formats a mode.
 */
#include "filesystems/iso9660/rockridge.h"

#include "core/lector.h"
#include "filesystems/iso9660/iso_fechas.h"

namespace rr {

namespace {

constexpr size_t kBloque = 2048;
// A chain of continuation areas is a list on the medium: it may loop.
constexpr int kMaxContinuaciones = 32;
// Names and link targets longer than any host path are not kept growing.
constexpr size_t kMaxTexto = 4096;

bool Es(std::span<const uint8_t> E, const char* Firma) {
  return E[0] == uint8_t(Firma[0]) && E[1] == uint8_t(Firma[1]);
}

// A piece that would pass the limit is dropped whole, not cut.
void Anade(std::string& S, std::span<const uint8_t> B) {
  if (S.size() + B.size() <= kMaxTexto) S.append(B.begin(), B.end());
}

// The components of one SL entry, appended to the target built so far.
struct TEnlace {
  std::vector<std::string> Partes;
  bool Raiz = false;
  // Kept between calls, so a component may be split across two SL entries: "us" with flag 0x01,
  // then "r", gives "usr".
  bool Sigue = false;  // the last component goes on in the next one
  void Componentes(std::span<const uint8_t> C) {
    for (size_t p = 0; p + 2 <= C.size();) {
      const uint8_t f = C[p], n = C[p + 1];
      if (p + 2 + n > C.size()) return;
      const auto texto = C.subspan(p + 2, n);
      p += 2 + size_t(n);
      std::string t;
      if (f & 0x08) {
        if (Partes.empty()) Raiz = true;
        Sigue = false;
        continue;
      }
      if (f & 0x02)
        t = ".";
      else if (f & 0x04)
        t = "..";
      else
        Anade(t, texto);
      if (Sigue && !Partes.empty())
        Partes.back() += t;
      else if (Partes.size() < kMaxTexto)
        Partes.push_back(std::move(t));
      Sigue = f & 0x01;
    }
  }
  std::string Texto() const {
    std::string r = Raiz ? "/" : "";
    for (size_t i = 0; i < Partes.size(); ++i) r += (i ? "/" : "") + Partes[i];
    return r.size() > kMaxTexto ? r.substr(0, kMaxTexto) : r;
  }
};

}  // namespace

// R must hold at least 33 bytes. The name is padded to an even offset: with Salto 0, a 1-byte name
// gives 33 + 1 = 34, a 12-byte one 33 + 12 + 1 = 46.
std::span<const uint8_t> Area(std::span<const uint8_t> R, uint8_t Salto) {
  const size_t ln = R[32];
  const size_t p = 33 + ln + (ln % 2 == 0 ? 1 : 0) + Salto;
  return p < R.size() ? R.subspan(p) : std::span<const uint8_t>{};
}

void Analiza(std::span<const uint8_t> Area, const TLeeBloque& Lee, TSusp& S) {
  TEnlace enlace;
  bool nombreSigue = true;  // NM pieces are appended while each says another follows
  std::vector<uint8_t> bloque;
  std::span<const uint8_t> a = Area;
  for (int vueltas = 0; vueltas <= kMaxContinuaciones; ++vueltas) {
    bool ce = false;
    uint32_t ceBloque = 0, ceDesde = 0, ceLargo = 0;
    for (size_t p = 0; p + 4 <= a.size();) {
      const size_t len = a[p + 2];
      // The length counts the 4-byte header; a zero would otherwise keep p in place forever.
      if (len < 4 || len > a.size() - p) break;
      const auto e = a.subspan(p, len);
      p += len;
      const auto d = e.subspan(4);
      const lec::TLector<ESistema> x(d, "ISO 9660: entrada Rock Ridge");
      if (Es(e, "ST")) break;
      if (Es(e, "SP") && d.size() >= 3 && d[0] == 0xBE && d[1] == 0xEF) {
        S.SP = true;
        S.Salto = d[2];
      } else if (Es(e, "ER") || Es(e, "RR")) {
        S.Extension = true;
      } else if (Es(e, "CE") && d.size() >= 24) {
        // Only noted here: the entries after CE in this area are still read before the jump, and a
        // later CE replaces this one.
        ce = true;
        ceBloque = x.Le32(0);
        ceDesde = x.Le32(8);
        ceLargo = x.Le32(16);
      } else if (Es(e, "NM") && d.size() >= 1) {
        if (d[0] & 0x06) continue;  // "." and ".." of the directory
        // An NM after a finished name starts the name over.
        if (!nombreSigue) S.Nombre.clear();
        S.ConNombre = true;
        Anade(S.Nombre, d.subspan(1));
        nombreSigue = d[0] & 0x01;
      } else if (Es(e, "PX") && d.size() >= 32) {
        S.ConModo = true;
        S.Modo = x.Le32(0);
        S.Uid = x.Le32(16);
        S.Gid = x.Le32(24);
      } else if (Es(e, "SL") && d.size() >= 1) {
        S.Enlace = true;
        enlace.Componentes(d.subspan(1));
      } else if (Es(e, "TF") && d.size() >= 1) {
        const uint8_t f = d[0];
        const size_t largo = (f & 0x80) ? 17 : 7;
        size_t q = 1;
        // Stamps are stored in bit order, so with flags 0x03 in the short form creation is at byte
        // 1 and modification at byte 8.
        for (int bit = 0; bit < 2; ++bit) {
          if (!(f & (1 << bit))) continue;
          if (q + largo > d.size()) break;
          const auto fecha = d.subspan(q, largo);
          const double m = largo == 17 ? iso::Momento17(fecha) : iso::Momento7(fecha);
          // Modification (bit 1) wins over creation (bit 0).
          if (m != 0 && (bit == 1 || S.Momento == 0)) S.Momento = m;
          q += largo;
        }
      } else if (Es(e, "CL") && d.size() >= 4) {
        S.ConHijo = true;
        S.Hijo = x.Le32(0);
      } else if (Es(e, "RE")) {
        S.Reubicado = true;
      }
    }
    // Testing ceDesde first keeps the subtraction from wrapping below zero.
    if (!ce || ceDesde >= kBloque || ceLargo > kBloque - ceDesde || !Lee(ceBloque, bloque) ||
        bloque.size() < kBloque)
      break;
    a = std::span<const uint8_t>(bloque).subspan(ceDesde, ceLargo);
  }
  // Joined only now, since SL entries may continue in later areas.
  if (S.Enlace) S.Destino = enlace.Texto();
}

std::string TextoModo(uint32_t Modo) {
  std::string r = "?rwxrwxrwx";
  switch (Modo & 0170000) {
    case 0040000:
      r[0] = 'd';
      break;
    case 0100000:
      r[0] = '-';
      break;
    case 0120000:
      r[0] = 'l';
      break;
    case 0020000:
      r[0] = 'c';
      break;
    case 0060000:
      r[0] = 'b';
      break;
    case 0010000:
      r[0] = 'p';
      break;
    case 0140000:
      r[0] = 's';
      break;
    default:
      break;
  }
  for (int i = 0; i < 9; ++i)
    if (!(Modo & (0400u >> i))) r[size_t(1 + i)] = '-';
  // A capital marks a special bit without execute: 04755 ends as rwsr-xr-x, 04644 as rwSr--r--.
  if (Modo & 04000) r[3] = r[3] == 'x' ? 's' : 'S';
  if (Modo & 02000) r[6] = r[6] == 'x' ? 's' : 'S';
  if (Modo & 01000) r[9] = r[9] == 'x' ? 't' : 'T';
  return r;
}

}  // namespace rr
