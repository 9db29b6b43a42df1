// sectorama create: blank images into new host files.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/comandos.h"
#include "core/creacion.h"
#include "core/excepciones.h"
#include "core/texto.h"
#include "images/vhd_crea.h"

namespace {

// N, with a decimal fraction too ("1.5M"), and K, M, G or T alone or with B or iB after
// them: powers of 1024 all, the units the sizes of this program are shown in.
uint64_t LeeTamano(const std::string& S) {
  using U = unsigned __int128;
  const std::string formas = ": expected N, NK, NM, NG or NT (10M, 10MB, 10MiB, 1.5M)";
  U n = 0, divisor = 1;
  size_t i = 0, cifras = 0;
  bool punto = false;
  for (; i < S.size(); ++i) {
    if (S[i] == '.' && !punto) {
      punto = true;
    } else if (S[i] >= '0' && S[i] <= '9') {
      if (++cifras > 20) throw EUsoOrden("size too large '" + S + "'");
      n = n * 10 + U(S[i] - '0');
      if (punto) divisor *= 10;
    } else {
      break;
    }
  }
  if (cifras == 0) throw EUsoOrden("bad size '" + S + "'" + formas);
  std::string suf = S.substr(i);
  for (char& c : suf) c = char(std::toupper(uint8_t(c)));
  if (suf.size() > 1 && (suf.substr(1) == "B" || suf.substr(1) == "IB")) suf.resize(1);
  static const std::pair<const char*, int> kUnidades[] = {{"", 0},   {"B", 0},  {"K", 10},
                                                          {"M", 20}, {"G", 30}, {"T", 40}};
  int desplaza = -1;
  for (auto [u, d] : kUnidades)
    if (suf == u) desplaza = d;
  if (desplaza < 0) throw EUsoOrden("bad size '" + S + "'" + formas);
  const U bytes = n << desplaza;
  if (bytes % divisor) throw EUsoOrden("bad size '" + S + "': not a whole number of bytes");
  if (bytes / divisor > UINT64_MAX) throw EUsoOrden("size too large '" + S + "'");
  return uint64_t(bytes / divisor);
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
  for (const TFormatoNuevo* f : FormatosNuevos())
    std::cout << f->Nombre << '\t' << f->Tamanos << '\n';
  return 0;
}

int OrdenCreate(const std::string& Formato, const std::string& Img, const std::string& Tamano,
                const std::string& Etiqueta, const std::string& Contenedor, bool Sobreescribe) {
  const TFormatoNuevo* f = FormatoNuevo(Formato);
  if (!f) throw EUsoOrden("unknown format '" + Formato + "' (create --list shows them)");
  const bool vhd = Contenedor == "vhd" || Contenedor == "vhd-fixed";
  if (!vhd && Contenedor != "raw")
    throw EUsoOrden("unknown container '" + Contenedor + "' (raw, vhd or vhd-fixed)");
  if (vhd && !f->Sectores)
    throw EUsoOrden(std::string(f->Nombre) + " is a disc image file of its own: --container raw");
  uint64_t n = f->Fijo;
  if (!Tamano.empty()) {
    n = LeeTamano(Tamano);
    if (n < f->Minimo || n > f->Maximo)
      throw EUsoOrden("size " + Tamano + " out of range for " + Formato + " (" + f->Tamanos + ")");
  }
  if (n == 0) throw EUsoOrden(std::string(f->Nombre) + " needs --size N (" + f->Tamanos + ")");
  // A size of the caller's rounded up to what a VHD's geometry holds, so that the layout
  // fills the disk its readers see (a GPT's copy at its very end).
  if (vhd && !f->Fijo) n = vhd::TamanoDisco(n);
  // The layout first: a size or label it refuses leaves no file behind.
  TImagenNueva img = f->Crea(n, Etiqueta);
  if (vhd) img = vhd::Envuelve(img, Contenedor == "vhd");
  TFicheroNuevo h(Img, img.Tamano, Sobreescribe);
  for (const auto& [off, b] : img.Trozos) h.Escribe(off, b);
  h.Cierra();
  return 0;
}
