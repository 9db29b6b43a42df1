#include "filesystems/ext/ext_inodo.h"

#include <algorithm>

#include "core/lector.h"
#include "core/texto.h"

namespace ext {

namespace {
constexpr uint32_t kMagiaAtributos = 0xEA020000;
constexpr size_t kBase = 128;  // the inode of revision 0; the extra part follows
}  // namespace

TInodo LeeInodo(std::span<const uint8_t> B) {
  lec::TLector<ESistema> l(B, T("ext: inodo corto"));
  TInodo r;
  r.Modo = l.Le16(0x00);
  r.Uid = l.Le16(0x02) | uint32_t(l.Le16(0x78)) << 16;
  r.Tamano = l.Le32(0x04) | uint64_t(l.Le32(0x6C)) << 32;
  r.Modificado = int32_t(l.Le32(0x10));
  r.Gid = l.Le16(0x18) | uint32_t(l.Le16(0x7A)) << 16;
  r.Enlaces = l.Le16(0x1A);
  r.Sectores = l.Le32(0x1C) | uint64_t(l.Le16(0x74)) << 32;
  r.Flags = l.Le32(0x20);
  const auto ib = l.Trozo(0x28, kLongIBlock);
  std::copy(ib.begin(), ib.end(), r.Bloque.begin());
  r.Acl = l.Le32(0x68) | uint64_t(l.Le16(0x76)) << 32;
  if (B.size() <= kBase) return r;
  const uint16_t extra = l.Le16(0x80);
  if (extra % 4 != 0 || kBase + extra > B.size())
    throw ESistema(
        Formato(T("ext: inodo con %d bytes extra en %d"), int64_t(extra), int64_t(B.size())));
  if (extra >= 0x0C) {
    const uint32_t e = l.Le32(0x88);
    r.Modificado += int64_t(e & 3) << 32;
    r.ModificadoNs = e >> 2;
  }
  const size_t at = kBase + extra;
  if (at + 4 <= B.size() && l.Le32(at) == kMagiaAtributos)
    r.Atributos.assign(B.begin() + ptrdiff_t(at + 4), B.end());
  return r;
}

bool AtributoEnInodo(const TInodo& I, uint8_t Indice, std::string_view Nombre,
                     std::vector<uint8_t>& Valor) {
  const auto& a = I.Atributos;
  // Entries of 16 bytes and their names, padded to 4, up to four zero bytes; values
  // counted from the first entry.
  for (size_t p = 0; p + 16 <= a.size();) {
    if (lec::Le32(&a[p]) == 0) return false;
    const size_t lnom = a[p], valor = lec::Le16(&a[p + 2]), lval = lec::Le32(&a[p + 8]);
    const uint32_t otro = lec::Le32(&a[p + 4]);  // the value in an inode of its own
    if (p + 16 + lnom > a.size()) return false;
    if (a[p + 1] == Indice && lnom == Nombre.size() &&
        std::equal(Nombre.begin(), Nombre.end(), a.begin() + ptrdiff_t(p + 16))) {
      if (otro != 0 || !lec::Cabe(valor, lval, a.size())) return false;
      Valor.assign(a.begin() + ptrdiff_t(valor), a.begin() + ptrdiff_t(valor + lval));
      return true;
    }
    p += (16 + lnom + 3) & ~size_t(3);
  }
  return false;
}

std::string Permisos(uint16_t Modo) {
  std::string r(10, '-');
  switch (Modo & kTipo) {
    case kDirectorio:
      r[0] = 'd';
      break;
    case kEnlace:
      r[0] = 'l';
      break;
    case kCaracteres:
      r[0] = 'c';
      break;
    case kBloques:
      r[0] = 'b';
      break;
    case kFifo:
      r[0] = 'p';
      break;
    case kSocket:
      r[0] = 's';
      break;
    default:
      break;
  }
  const char* rwx = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i)
    if (Modo & (0400 >> i)) r[size_t(i) + 1] = rwx[i];
  // setuid, setgid and sticky show in the execute places.
  const auto especial = [&](uint16_t Bit, size_t Pos, char Con, char Sin) {
    if (Modo & Bit) r[Pos] = r[Pos] == '-' ? Sin : Con;
  };
  especial(04000, 3, 's', 'S');
  especial(02000, 6, 's', 'S');
  especial(01000, 9, 't', 'T');
  return r;
}

}  // namespace ext
