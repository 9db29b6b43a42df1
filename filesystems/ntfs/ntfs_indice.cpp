/*
 * Walks the entries of one directory index node and collects each name with its MFT reference. The
 * header's bounds are checked first, then each entry's length, then its key, so that nothing is
 * taken from beyond the bytes in use.
 */
#include "filesystems/ntfs/ntfs_indice.h"

#include "core/codigos.h"
#include "core/lector.h"
#include "core/texto.h"

namespace ntfs {

void LeeEntradas(std::span<const uint8_t> Nodo, size_t Cabecera, std::vector<TEntradaIndice>& R) {
  lec::TLector<ESistema> h(Nodo, T("cabecera de índice fuera del bloque"));
  const uint64_t primera = h.Le32(Cabecera);
  const uint64_t usados = h.Le32(Cabecera + 4);
  uint64_t fin = 0;
  // Both offsets count from the header, not from the node: a header at 16 with 100 bytes in use
  // ends at 116.
  if (!lec::SumaSegura(Cabecera, usados, fin) || fin > Nodo.size() || primera >= usados)
    throw ESistema(Formato(T("cabecera de índice con %d bytes en uso"), int64_t(usados)));
  lec::TLector<ESistema> b(Nodo.first(size_t(fin)), T("entrada de índice fuera del bloque"));
  for (uint64_t p = Cabecera + primera;;) {
    const uint32_t largo = b.Le16(p + 8);
    const uint32_t clave = b.Le16(p + 10);
    const uint16_t flags = b.Le16(p + 12);
    if (largo < 16 || largo % 8 != 0 || !b.Cabe(p, largo))
      throw ESistema(Formato(T("entrada de índice de longitud %d en %d"), largo, p));
    // Tested before the key checks, which an entry without a key would fail.
    if (flags & 0x02) break;  // the last entry: no key
    // The key is a file-name value: name length at 64, namespace at 65, name at 66.
    if (clave < 66 || clave + 16 > largo)
      throw ESistema(Formato(T("clave de índice de %d bytes en %d"), clave, p));
    const uint8_t n = b.U8(p + 16 + 64);
    // A 5-character name needs 66 + 10 = 76 key bytes.
    if (66 + 2 * uint32_t(n) > clave)
      throw ESistema(Formato(T("nombre de %d caracteres en una clave de %d bytes"), n, clave));
    R.push_back({b.Le64(p), b.U8(p + 16 + 65), cod::DeUtf16Le(b.Trozo(p + 16 + 66, 2 * n))});
    p += largo;
  }
}

}  // namespace ntfs
