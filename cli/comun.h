#pragma once
// What the command line's commands share: their options, the SPEC argument and its
// lookup (shell patterns in the last component; FAT without regard to case), opening
// an image for reading or for writing, and standard output as a stream.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/modelo.h"
#include "core/opciones.h"
#include "core/transferencia.h"

// A usage error: exit 2 with the usage text.
struct EUso : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The options every command sees.
struct TGlobales {
  TOpciones Op;               // --headers, --header-kind
  bool Sobreescribe = false;  // --overwrite
};
TGlobales& Globales();

// IMAGE[:N], as every command takes it: a trailing ":N" names partition N when the
// whole argument is not itself a host file (a path may hold ':'); 0 for the whole disc.
struct TImagenParticion {
  std::string Imagen;
  int Particion = 0;
};
TImagenParticion LeeImagenParticion(const std::string& S);

// N or N:PATH: partition N counted from 1.
struct TSpec {
  int Particion = 0;
  std::string Ruta;
  bool ConRuta = false;
  std::string Texto;  // as given
};
TSpec LeeSpec(const std::string& S);

// The partition numbered N, as its table numbers it.
TSistema& Particion(TDisco& D, int N);
// What partitions there are, for a message: "the disc has 3", "the disc has partitions 1, 3".
std::string Particiones(const TDisco& D);
// The one entry of S (no pattern), found as the file system's readers find it.
TArchivo& Entrada(TDisco& D, const TSpec& S);
// The entries of S, whose last component may be a shell pattern; none is an error.
std::vector<TArchivo*> Entradas(TDisco& D, const TSpec& S);

// For a reading command: read-only and shared, and understood by this edition (an
// image of which it understands no partition fails, naming the editions that would).
std::unique_ptr<TDisco> AbreParaLeer(const std::string& Img);
// For a writing command: a read-only image, or one not understood, is refused before
// anything.
std::unique_ptr<TDisco> AbreParaEscribir(const std::string& Img);

// Standard output as a stream: file contents are written to it in order.
class TSalida : public TStream {
 public:
  size_t ReadAt(uint64_t, std::span<uint8_t>) override { return 0; }
  void WriteAt(uint64_t, std::span<const uint8_t> B) override;
  uint64_t Size() override { return Escritos_; }
  void SetSize(uint64_t) override {}

 private:
  uint64_t Escritos_ = 0;
};
