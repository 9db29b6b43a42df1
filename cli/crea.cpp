// sectorama create: blank images into new host files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/ordenes.h"
#include "core/creacion.h"
#include "core/excepciones.h"
#include "core/texto.h"

namespace {

// N with an optional K, M, G or T (powers of 1024).
uint64_t LeeTamano(const std::string& S) {
  size_t fin = 0;
  uint64_t n = 0;
  while (fin < S.size() && S[fin] >= '0' && S[fin] <= '9' && fin < 16)
    n = n * 10 + uint64_t(S[fin++] - '0');
  if (fin == 0) throw EUsoOrden("bad size '" + S + "'");
  const std::string suf = S.substr(fin);
  int desplaza = 0;
  if (suf == "K" || suf == "k")
    desplaza = 10;
  else if (suf == "M" || suf == "m")
    desplaza = 20;
  else if (suf == "G" || suf == "g")
    desplaza = 30;
  else if (suf == "T" || suf == "t")
    desplaza = 40;
  else if (!suf.empty())
    throw EUsoOrden("bad size '" + S + "': expected N, NK, NM, NG or NT");
  if (n > (UINT64_MAX >> desplaza)) throw EUsoOrden("size too large '" + S + "'");
  return n << desplaza;
}

}  // namespace

TFicheroNuevo::TFicheroNuevo(const std::string& R, uint64_t Tamano, bool Sobreescribe) : Ruta(R) {
  Fd_ =
      ::open(Ruta.c_str(),
             O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (Sobreescribe ? O_TRUNC : O_EXCL), 0666);
  if (Fd_ < 0) {
    if (errno == EEXIST) throw EImagen(T("Ya existe el archivo") + ": " + Ruta + " (--overwrite)");
    Falla();
  }
  if (::ftruncate(Fd_, off_t(Tamano)) != 0) Falla();
}

TFicheroNuevo::~TFicheroNuevo() {
  if (Fd_ >= 0) ::close(Fd_);
}

void TFicheroNuevo::Falla() {
  throw EImagen(T("No se puede crear el fichero") + ": " + Ruta + ": " + std::strerror(errno));
}

void TFicheroNuevo::Escribe(uint64_t Offset, std::span<const uint8_t> B) {
  size_t hecho = 0;
  while (hecho < B.size()) {
    const ssize_t r = ::pwrite(Fd_, B.data() + hecho, B.size() - hecho, off_t(Offset + hecho));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) Falla();
    hecho += size_t(r);
  }
}

void TFicheroNuevo::Cierra() {
  const int fd = Fd_;
  Fd_ = -1;
  if (::fsync(fd) != 0) {
    ::close(fd);
    Falla();
  }
  if (::close(fd) != 0) Falla();
}

int ListaFormatos() {
  for (const TFormatoNuevo& f : FormatosNuevos())
    std::cout << f.Nombre << '\t' << f.Tamanos << '\n';
  return 0;
}

int OrdenCreate(const std::string& Formato, const std::string& Img, const std::string& Tamano,
                const std::string& Etiqueta, bool Sobreescribe) {
  const TFormatoNuevo* f = FormatoNuevo(Formato);
  if (!f) throw EUsoOrden("unknown format '" + Formato + "' (create --list shows them)");
  uint64_t n = f->Fijo;
  if (!Tamano.empty()) {
    n = LeeTamano(Tamano);
    if (n < f->Minimo || n > f->Maximo)
      throw EUsoOrden("size " + Tamano + " out of range for " + Formato + " (" + f->Tamanos + ")");
  }
  if (n == 0) throw EUsoOrden(std::string(f->Nombre) + " needs --size N (" + f->Tamanos + ")");
  // The layout first: a size or label it refuses leaves no file behind.
  const TImagenNueva img = f->Crea(n, Etiqueta);
  TFicheroNuevo h(Img, img.Tamano, Sobreescribe);
  for (const auto& [off, b] : img.Trozos) h.Escribe(off, b);
  h.Cierra();
  return 0;
}
