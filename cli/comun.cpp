/*
 * Turns the partition and path arguments into objects of an open disc, and opens images, refusing
 * those in which no file system is recognised. LeeSpec gives the TSpec that Entrada and Entradas
 * resolve in steps: the partition by its number, a check that its file system was recognised, then
 * the path. The two opening functions share a check over the whole disc, which also tries the
 * other editions to suggest one. Malformed arguments end in EUso, failed lookups in EModelo.
 */
#include "cli/comun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/edicion.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "filesystems/exfat/sistema_exfat.h"
#include "filesystems/fat/fat_nombres.h"
#include "filesystems/fat/sistema_vfat.h"
#include "filesystems/iso9660/iso9660.h"

TGlobales& Globales() {
  static TGlobales g;
  return g;
}

// Splits at the first ':', so "2:A:B" is partition 2 with path "A:B". "2:" leaves the path empty
// but sets ConRuta, which "2" does not.
TSpec LeeSpec(const std::string& S) {
  TSpec r;
  r.Texto = S;
  size_t dos = S.find(':');
  std::string num = S.substr(0, dos);
  // Six digits at most keep std::stoi within range.
  if (num.empty() || num.size() > 6 || num.find_first_not_of("0123456789") != std::string::npos)
    throw EUso("bad SPEC '" + S + "': expected N or N:PATH");
  r.Particion = std::stoi(num);
  if (r.Particion < 1) throw EUso("bad SPEC '" + S + "': partitions count from 1");
  if (dos != std::string::npos) {
    r.Ruta = S.substr(dos + 1);
    r.ConRuta = true;
  }
  return r;
}

TImagenParticion LeeImagenParticion(const std::string& S) {
  TImagenParticion r{S, 0};
  const size_t dos = S.rfind(':');
  // The difference counts the ':' too, so 7 allows six digits. An argument that does not fit is
  // returned whole, as a path with partition 0.
  if (dos == std::string::npos || dos + 1 == S.size() || S.size() - dos > 7) return r;
  if (S.find_first_not_of("0123456789", dos + 1) != std::string::npos) return r;
  struct stat st {};
  if (stat(S.c_str(), &st) == 0) return r;  // a file of that very name
  r.Imagen = S.substr(0, dos);
  r.Particion = std::stoi(S.substr(dos + 1));
  if (r.Particion < 1) throw EUso("bad IMAGE:N '" + S + "': partitions count from 1");
  return r;
}

TSistema& Particion(TDisco& D, int N) {
  if (TSistema* s = D.ParticionNumero(N)) return *s;
  throw EModelo("no partition " + std::to_string(N) + " (" + Particiones(D) + ")");
}

std::string Particiones(const TDisco& D) {
  const size_t n = D.Particiones.size();
  bool seguidas = true;  // numbered 1 to n, as most discs are
  for (size_t i = 0; i < n; ++i) seguidas = seguidas && D.NumeroDe(i) == int(i + 1);
  if (seguidas) return "the disc has " + std::to_string(n);
  return "the disc has partition" + std::string(n == 1 ? " " : "s ") + D.Numeros();
}

namespace {
TArchivo* Busca(TSistema& S, const std::string& Ruta) { return S.BuscaRuta(S.Root(), Ruta); }
[[noreturn]] void NoHay(const TSpec& S) { throw EModelo("no such entry: " + S.Texto); }
}  // namespace

namespace {
// The partition's file system, for looking entries up: one that is not recognised has
// none to show, and says so rather than listing its stand-in.
TSistema& Leido(TDisco& D, int N) {
  TSistema& s = Particion(D, N);
  if (const auto* no = dynamic_cast<const TSis_No*>(&s))
    throw EModelo("partition " + std::to_string(N) + ": no file system recognised" +
                  (no->Error().empty() ? "" : " (" + no->Error() + ")"));
  return s;
}
}  // namespace

TArchivo& Entrada(TDisco& D, const TSpec& S) {
  TArchivo* a = Busca(Leido(D, S.Particion), S.Ruta);
  if (!a) NoHay(S);
  return *a;
}

std::vector<TArchivo*> Entradas(TDisco& D, const TSpec& S) {
  TSistema& s = Leido(D, S.Particion);
  std::string ruta = S.Ruta;
  while (!ruta.empty() && ruta.back() == '/') ruta.pop_back();
  const size_t barra = ruta.find_last_of('/');
  const std::string ultimo = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
  if (!TienePatron(ultimo)) return {&Entrada(D, S)};
  TArchivo* dir = Busca(s, barra == std::string::npos ? "" : ruta.substr(0, barra));
  if (!dir || !dir->EsDir()) NoHay(S);
  auto r = Coinciden(*dir, ultimo, s);
  if (r.empty()) NoHay(S);
  return r;
}

namespace {
// One recognised partition is enough to return. Otherwise, also for a disc with no partitions, the
// image is opened again under the other editions listed, and those that recognise something are
// named in the message.
void CompruebaEntendida(TDisco& D, const std::string& Img) {
  std::string errores;
  for (size_t i = 0; i < D.Particiones.size(); ++i) {
    auto* no = dynamic_cast<TSis_No*>(D.Particiones[i].get());
    if (!no) return;
    if (!no->Error().empty())
      errores += "; partition " + std::to_string(D.NumeroDe(i)) + ": " + no->Error();
  }
  std::string otras;
  const TEdicion& actual = Edicion();
  for (const TEdicion* e : {&EdicionImg(), &EdicionImgQL(), &EdicionImgQLEn()}) {
    if (e == &actual) continue;
    TEdicionTemporal t(*e);
    try {
      auto d = AbreImagenExplicada(Img, true);
      for (auto& s : d->Particiones)
        if (!dynamic_cast<TSis_No*>(s.get())) {
          otras += (otras.empty() ? "; try --edition " : " or --edition ") + e->Nombre;
          break;
        }
    } catch (const std::exception&) {
    }
  }
  throw EModelo(Img + ": no file system recognised on any partition (edition " + actual.Nombre +
                ")" + errores + otras);
}
}  // namespace

std::unique_ptr<TDisco> AbreParaLeer(const std::string& Img) {
  auto d = AbreImagenExplicada(Img, true);
  CompruebaEntendida(*d, Img);
  return d;
}

std::unique_ptr<TDisco> AbreParaEscribir(const std::string& Img) {
  auto d = AbreImagenExplicada(Img);
  // Tested first, so a read-only image is refused without trying other editions.
  if (!d->Hard->RW()) throw EModelo(T("Este sistema es de sólo lectura."));
  CompruebaEntendida(*d, Img);
  return d;
}

// The offset is ignored, so callers must write in order. A write may take fewer bytes than asked,
// hence the loop; EINTR repeats the same piece.
void TSalida::WriteAt(uint64_t, std::span<const uint8_t> B) {
  size_t done = 0;
  while (done < B.size()) {
    ssize_t r = ::write(1, B.data() + done, B.size() - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EImagen(T("Error de escritura") + ": " + std::strerror(errno));
    }
    done += size_t(r);
  }
  Escritos_ += B.size();
}
