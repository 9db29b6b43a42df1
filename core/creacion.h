#pragma once
// Blank images: a format's layout as the bytes that are not zero, written into a new
// host file of the given size (the rest stays a hole where the host allows).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TImagenNueva {
  uint64_t Tamano = 0;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> Trozos;  // offset, bytes
  void Pon(uint64_t Offset, std::vector<uint8_t> B) { Trozos.emplace_back(Offset, std::move(B)); }
};

struct TFormatoNuevo {
  const char* Nombre;       // as the command line names it
  const char* Tamanos;      // the sizes it takes, for people ("1440K", "1M-2T"); both ends work
  uint64_t Fijo;            // its only size in bytes, 0 when --size is needed
  uint64_t Minimo, Maximo;  // what is tried (Tamanos and beyond, up to what the layout refuses)
  // Throws EModelo with the reason when the size or the label do not fit.
  std::function<TImagenNueva(uint64_t Tamano, const std::string& Etiqueta)> Crea;
  // The image is the disk's sectors, which a container may hold; false for disc image
  // files of their own (CPC DSK).
  bool Sectores = true;
};

// Every format a blank image can be made in: those of each file system of the edition
// (its class's Formatos), in the registry's order, as --list shows them.
std::vector<const TFormatoNuevo*> FormatosNuevos();
// The one named N; null when none.
const TFormatoNuevo* FormatoNuevo(const std::string& N);

// A format of one size, made by Hace(Etiqueta).
template <class F>
TFormatoNuevo FormatoFijo(const char* Nombre, const char* Tamanos, uint64_t Bytes, F Hace) {
  return {Nombre, Tamanos, Bytes,
          Bytes,  Bytes,   [Hace](uint64_t, const std::string& E) { return Hace(E); }};
}
inline constexpr uint64_t kKiB = 1024, kMiB = kKiB * kKiB, kGiB = kMiB * kKiB;

// E when it is printable ASCII of at most Max characters; else throws EModelo with why.
std::string EtiquetaAscii(const std::string& E, size_t Max);
