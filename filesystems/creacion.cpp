// The formats blank images are made in: one line per format.
#include "core/creacion.h"

#include "filesystems/amiga/amiga_crea.h"
#include "filesystems/fat/fat_crea.h"
#include "filesystems/qubide/qubide_crea.h"

namespace {

// 64-bit, since 4 * G (2^32) and 2 * T4 (2^41) do not fit in 32 bits.
constexpr uint64_t K = 1024, M = K * K, G = M * K, T4 = G * K;

// A fixed size: the same byte count fills all three size fields, 1474560 for 1440, and the maker
// ignores the size it is handed and uses the captured Kib.
TFormatoNuevo Disquete(const char* Nombre, const char* Tam, int Kib) {
  return {Nombre,
          Tam,
          uint64_t(Kib) * K,
          uint64_t(Kib) * K,
          uint64_t(Kib) * K,
          [Kib](uint64_t, const std::string& E) { return fat::CreaDisquete(Kib, E); }};
}

// Tam gives ends that are made; Min and Max only bound what is tried (a FAT16 of 4G,
// a FAT of 2T: the layout says why it cannot).
TFormatoNuevo Fat(const char* Nombre, const char* Tam, uint64_t Min, uint64_t Max,
                  std::optional<fat::TFat> Tipo, bool Mbr = false) {
  // The 0 stands where the fixed formats put their size, as here the maker works from the B it is
  // given. Tipo and Mbr are captured by copy because the function outlives this call.
  return {Nombre, Tam, 0, Min, Max, [Tipo, Mbr](uint64_t B, const std::string& E) {
            // An empty Tipo, as in "fat" and "mbr-fat", is passed on as it is, leaving the kind to
            // the maker.
            return Mbr ? fat::CreaDiscoMBR(B, Tipo, E) : fat::CreaVolumen(B, Tipo, E);
          }};
}

TFormatoNuevo Adf(const char* Nombre, const char* Tam, bool Hd, bool Rapido) {
  // 880 * K is 901120 bytes; the HD disc is twice that.
  const uint64_t b = Hd ? 1760 * K : 880 * K;
  return {Nombre,
          Tam,
          b,
          b,
          b,
          [Hd, Rapido](uint64_t, const std::string& E) {
            return amiga::CreaADF(Hd, Rapido, E); }};
}

}  // namespace

const std::vector<TFormatoNuevo>& FormatosNuevos() {
  // Built on the first call and kept, so later calls and the pointers from FormatoNuevo refer to
  // the same entries.
  static const std::vector<TFormatoNuevo> f = {
      Disquete("fat-160k", "160K", 160),
      Disquete("fat-180k", "180K", 180),
      Disquete("fat-320k", "320K", 320),
      Disquete("fat-360k", "360K", 360),
      Disquete("fat-720k", "720K", 720),
      Disquete("fat-1200k", "1200K", 1200),
      Disquete("fat-1440k", "1440K", 1440),
      Disquete("fat-2880k", "2880K", 2880),
      Fat("fat", "64K-2047G (FAT12/16 below 512M, FAT32 from there)", 64 * K, 2 * T4, {}),
      Fat("fat12", "64K-255M", 64 * K, 255 * M, fat::TFat::Fat12),
      Fat("fat16", "2076K-4095M", 2 * M, 4 * G, fat::TFat::Fat16),
      Fat("fat32", "33M-2047G", 33 * M, 2 * T4, fat::TFat::Fat32),
      Fat("mbr-fat", "3M-2T (one FAT partition from sector 2048)", 3 * M, 2 * T4, {}, true),
      {"qubide", "64K-4095M (QL byte order, as a QL holds it: img-ql-en opens it)", 0, 64 * K,
       4 * G - 1,
       [](uint64_t B, const std::string& E) { return qubide::CreaVolumen(B, false, E); }},
      {"qubide-pc",
       "64K-4095M (words exchanged, as PC copies hold them: img, img-ql and img-ql-en open it)", 0,
       64 * K, 4 * G - 1,
       [](uint64_t B, const std::string& E) { return qubide::CreaVolumen(B, true, E); }},
      Adf("adf", "880K (Amiga DD floppy, fast file system)", false, true),
      Adf("adf-hd", "1760K (Amiga HD floppy, fast file system)", true, true),
      Adf("adf-ofs", "880K (Amiga DD floppy, old file system)", false, false),
      Adf("adf-hd-ofs", "1760K (Amiga HD floppy, old file system)", true, false),
  };
  return f;
}

// The match is exact, capitals included: "ADF" does not find "adf". The pointer goes into the
// static list, so the caller must not delete it.
const TFormatoNuevo* FormatoNuevo(const std::string& N) {
  for (const TFormatoNuevo& f : FormatosNuevos())
    if (N == f.Nombre) return &f;
  // An unknown name gives null, which the caller has to test for.
  return nullptr;
}
