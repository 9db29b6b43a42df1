// The formats blank images are made in: one line per format.
#include "core/creacion.h"

#include "filesystems/c1541/c1541_crea.h"
#include "filesystems/cpm/cpm_crea.h"
#include "filesystems/dragon/dragon_crea.h"
#include "filesystems/fat/fat_crea.h"
#include "filesystems/qlfloppy/qlfloppy_crea.h"
#include "filesystems/qubide/qubide_crea.h"
#include "filesystems/trdos/trdos_crea.h"

namespace {

constexpr uint64_t K = 1024, M = K * K, G = M * K, T4 = G * K;

TFormatoNuevo Disquete(const char* Nombre, const char* Tam, int Kib) {
  return {Nombre,
          Tam,
          uint64_t(Kib) * K,
          uint64_t(Kib) * K,
          uint64_t(Kib) * K,
          [Kib](uint64_t, const std::string& E) { return fat::CreaDisquete(Kib, E); }};
}

// A format of one size, made by F(Etiqueta).
template <class F>
TFormatoNuevo Fijo(const char* Nombre, const char* Tam, uint64_t Bytes, F Hace) {
  return {Nombre, Tam,   Bytes,
          Bytes,  Bytes, [Hace](uint64_t, const std::string& E) { return Hace(E); }};
}

TFormatoNuevo Cpm(const char* Nombre, const char* Tam, cpm::TDiscoCPM Tipo, bool Extendida) {
  TFormatoNuevo f = Fijo(Nombre, Tam, cpm::TamanoDisco(Tipo, Extendida),
                         [=](const std::string& E) { return cpm::CreaDisco(Tipo, Extendida, E); });
  f.Sectores = false;
  return f;
}

// Tam gives ends that are made; Min and Max only bound what is tried (a FAT16 of 4G,
// a FAT of 2T: the layout says why it cannot).
TFormatoNuevo Fat(const char* Nombre, const char* Tam, uint64_t Min, uint64_t Max,
                  std::optional<fat::TFat> Tipo, char Tabla = 0) {
  return {Nombre, Tam, 0, Min, Max, [Tipo, Tabla](uint64_t B, const std::string& E) {
            return Tabla == 'm'   ? fat::CreaDiscoMBR(B, Tipo, E)
                   : Tabla == 'g' ? fat::CreaDiscoGPT(B, Tipo, E)
                                  : fat::CreaVolumen(B, Tipo, E);
          }};
}

}  // namespace

const std::vector<TFormatoNuevo>& FormatosNuevos() {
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
      Fat("mbr-fat", "3M-2T (one FAT partition from sector 2048)", 3 * M, 2 * T4, {}, 'm'),
      Fat("gpt-fat", "3M-2T (one FAT partition from sector 2048)", 3 * M, 2 * T4, {}, 'g'),
      {"qubide", "64K-4095M (QL byte order, as a QL holds it: img-ql-en opens it)", 0, 64 * K,
       4 * G - 1,
       [](uint64_t B, const std::string& E) { return qubide::CreaVolumen(B, false, E); }},
      {"qubide-pc",
       "64K-4095M (words exchanged, as PC copies hold them: img, img-ql and img-ql-en open it)", 0,
       64 * K, 4 * G - 1,
       [](uint64_t B, const std::string& E) { return qubide::CreaVolumen(B, true, E); }},
      Fijo("trdos-80", "640K (80 tracks, 2 sides; label up to 8 characters)", 640 * K,
           [](const std::string& E) { return trdos::CreaDisco(80, E); }),
      Fijo("trdos-40", "320K (40 tracks, 2 sides; label up to 8 characters)", 320 * K,
           [](const std::string& E) { return trdos::CreaDisco(40, E); }),
      Fijo("d64", "174848 (35 tracks; label NAME,ID)", 174848,
           [](const std::string& E) { return c1541::CreaDisco(35, E); }),
      Fijo("d64-40", "196608 (40 tracks; label NAME,ID)", 196608,
           [](const std::string& E) { return c1541::CreaDisco(40, E); }),
      Fijo("dragon-ss", "180K (40 tracks, 1 side)", 180 * K,
           [](const std::string& E) { return dragon::CreaDisco(1, E); }),
      Fijo("dragon-ds", "360K (40 tracks, 2 sides)", 360 * K,
           [](const std::string& E) { return dragon::CreaDisco(2, E); }),
      Fijo("ql-dd", "720K (QL double density; label up to 10 characters)", 720 * K,
           [](const std::string& E) { return qlfloppy::CreaDisco(false, E); }),
      Fijo("ql-hd", "1440K (QL high density; label up to 10 characters)", 1440 * K,
           [](const std::string& E) { return qlfloppy::CreaDisco(true, E); }),
      Cpm("cpc-data", "194816 (CPC data format, DSK)", cpm::TDiscoCPM::CpcDatos, false),
      Cpm("cpc-data-edsk", "194816 (CPC data format, Extended DSK)", cpm::TDiscoCPM::CpcDatos,
          true),
      Cpm("cpc-system", "194816 (CPC system format, DSK)", cpm::TDiscoCPM::CpcSistema, false),
      Cpm("cpc-system-edsk", "194816 (CPC system format, Extended DSK)", cpm::TDiscoCPM::CpcSistema,
          true),
      Cpm("pcw-180k", "194816 (PCW single sided, DSK)", cpm::TDiscoCPM::Pcw180, false),
      Cpm("pcw-180k-edsk", "194816 (PCW single sided, Extended DSK)", cpm::TDiscoCPM::Pcw180, true),
      Cpm("pcw-720k", "778496 (PCW double sided, DSK)", cpm::TDiscoCPM::Pcw720, false),
      Cpm("pcw-720k-edsk", "778496 (PCW double sided, Extended DSK)", cpm::TDiscoCPM::Pcw720, true),
      Cpm("plus3", "194816 (+3 disc, DSK)", cpm::TDiscoCPM::Plus3, false),
      Cpm("plus3-edsk", "194816 (+3 disc, Extended DSK)", cpm::TDiscoCPM::Plus3, true),
  };
  return f;
}

const TFormatoNuevo* FormatoNuevo(const std::string& N) {
  for (const TFormatoNuevo& f : FormatosNuevos())
    if (N == f.Nombre) return &f;
  return nullptr;
}
