/*
 * Turns the raw bytes of a record into a checked header and a list of attributes. AplicaSecuencia
 * must run first, since until then the last two bytes of each stride hold check words instead of
 * data. LeeCabecera then settles the bounds that LeeAtributos walks within. The attributes
 * returned point into the caller's buffer, which must outlive them unchanged.
 */
#include "filesystems/ntfs/ntfs_registro.h"

#include <cstring>

#include "core/lector.h"
#include "core/texto.h"
#include "filesystems/ntfs/ntfs_arranque.h"

namespace ntfs {

bool AplicaSecuencia(std::span<uint8_t> B, const char* Firma) {
  if (B.size() < kSector || B.size() % kSector != 0) return false;
  lec::TLector<ESistema> b(B, "");
  if (b.Cadena(0, 4) != std::string_view(Firma, 4)) return false;
  const uint32_t usa = b.Le16(4);
  const uint32_t n = b.Le16(6);
  const size_t strides = B.size() / kSector;
  // One check word and one saved word per stride, all in the first stride.
  if (n != strides + 1 || usa < 8 || usa % 2 != 0 || !lec::Cabe(usa, 2 * uint64_t(n), kSector - 2))
    return false;
  const uint16_t usn = b.Le16(usa);
  for (size_t i = 0; i < strides; ++i) {
    const size_t fin = (i + 1) * kSector - 2;
    if (b.Le16(fin) != usn) return false;
    // Word 0 of the array is the check word, so stride i takes word i + 1. Strides before a
    // failing one have already been restored.
    lec::PonLe16(&B[fin], b.Le16(usa + 2 * (i + 1)));
  }
  return true;
}

TCabeceraRegistro LeeCabecera(std::span<const uint8_t> R) {
  lec::TLector<ESistema> b(R, T("Registro MFT corto"));
  TCabeceraRegistro c;
  c.Secuencia = b.Le16(16);
  c.PrimerAtributo = b.Le16(20);
  c.Flags = b.Le16(22);
  c.Usados = b.Le32(24);
  c.Base = NumeroRegistro(b.Le64(32));
  // An implausible count does not reject the record: the whole record is taken as in use.
  if (c.Usados > R.size() || c.Usados < 48) c.Usados = uint32_t(R.size());
  // The + 4 ensures that the first attribute's type can be read.
  if (c.PrimerAtributo < 42 || c.PrimerAtributo % 8 != 0 || c.PrimerAtributo + 4 > c.Usados)
    throw ESistema(Formato(T("primer atributo en %d"), c.PrimerAtributo));
  return c;
}

std::vector<TAtributoReg> LeeAtributos(std::span<const uint8_t> R, const TCabeceraRegistro& Cab) {
  std::vector<TAtributoReg> r;
  // Limiting the reader to the bytes in use keeps the walk out of leftovers after them.
  const auto usados = R.first(Cab.Usados);
  lec::TLector<ESistema> b(usados, T("atributo fuera del registro"));
  uint64_t p = Cab.PrimerAtributo;
  while (true) {
    const uint32_t tipo = b.Le32(p);
    if (tipo == kAtFin) break;
    const uint32_t largo = b.Le32(p + 4);
    // Every attribute advances the walk: a length of 0 would repeat it forever.
    if (largo < 24 || largo % 8 != 0 || !b.Cabe(p, largo))
      throw ESistema(Formato(T("atributo de tipo %x con longitud %d en %d"), tipo, largo, p));
    // Offsets inside an attribute are relative to it, and this reader ends where the attribute
    // does, so a bad one cannot reach its neighbour.
    lec::TLector<ESistema> a(usados.subspan(size_t(p), largo),
                             Formato(T("campo fuera del atributo de tipo %x"), tipo));
    TAtributoReg t;
    t.Tipo = tipo;
    t.NoResidente = a.U8(8) != 0;
    const uint8_t nl = a.U8(9);
    if (nl) {
      auto n = a.Trozo(a.Le16(10), uint64_t(nl) * 2);
      for (size_t i = 0; i < nl; ++i) t.Nombre.push_back(char16_t(lec::Le16(n.data() + 2 * i)));
    }
    t.Flags = a.Le16(12);
    t.Id = a.Le16(14);
    if (!t.NoResidente) {
      t.Valor = a.Trozo(a.Le16(20), a.Le32(16));
    } else {
      t.VCNInicial = a.Le64(16);
      t.VCNFinal = a.Le64(24);
      const uint16_t runs = a.Le16(32);
      // Capped rather than cut to 8 bits: 256 would otherwise become 0, while 255 is still refused
      // by VuelcaComprimido.
      t.UnidadComp = uint8_t(std::min<uint16_t>(a.Le16(34), 255));
      t.Tamano = a.Le64(48) & 0xFFFFFFFFFFFFull;
      t.Inicializado = a.Le64(56) & 0xFFFFFFFFFFFFull;
      // The fixed fields read above end at byte 64 (56 + 8), so a run list cannot start before
      // that.
      if (runs < 64 || runs > largo)
        throw ESistema(Formato(T("lista de runs en %d del atributo de tipo %x"), runs, tipo));
      t.Runs = a.Trozo(runs, largo - runs);
    }
    r.push_back(std::move(t));
    p += largo;
  }
  return r;
}

bool SinNombre(const TAtributoReg& A) { return A.Nombre.empty(); }
bool EsI30(const TAtributoReg& A) { return A.Nombre == u"$I30"; }

}  // namespace ntfs
