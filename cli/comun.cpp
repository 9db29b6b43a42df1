#include "cli/comun.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/edicion.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "filesystems/exfat/sistema_exfat.h"
#include "filesystems/fat/fat_nombres.h"
#include "filesystems/fat/sistema_vfat.h"

TGlobales& Globales() {
  static TGlobales g;
  return g;
}

TSpec LeeSpec(const std::string& S) {
  TSpec r;
  r.Texto = S;
  size_t dos = S.find(':');
  std::string num = S.substr(0, dos);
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

TSistema& Particion(TDisco& D, int N) {
  if (N < 1 || size_t(N) > D.Particiones.size())
    throw EModelo("no partition " + std::to_string(N) + " (the disc has " +
                  std::to_string(D.Particiones.size()) + ")");
  return *D.Particiones[size_t(N - 1)];
}

// exFAT folds names through each volume's own up-case table; FAT's folding is the same
// for the characters people use, and the file system itself refuses a name its table
// takes for an existing one.
TPliegue PliegueDe(TSistema& S) {
  return dynamic_cast<TSis_VFAT*>(&S) || dynamic_cast<TSis_ExFAT*>(&S) ? &fat::Pliega : nullptr;
}

namespace {
TArchivo* Busca(TSistema& S, const std::string& Ruta) {
  if (auto* f = dynamic_cast<TSis_VFAT*>(&S)) return f->BuscaRuta(S.Root(), Ruta);
  if (auto* x = dynamic_cast<TSis_ExFAT*>(&S)) return x->BuscaRuta(S.Root(), Ruta);
  return BuscaRuta(S.Root(), Ruta);
}
[[noreturn]] void NoHay(const TSpec& S) { throw EModelo("no such entry: " + S.Texto); }
}  // namespace

TArchivo& Entrada(TDisco& D, const TSpec& S) {
  TArchivo* a = Busca(Particion(D, S.Particion), S.Ruta);
  if (!a) NoHay(S);
  return *a;
}

std::vector<TArchivo*> Entradas(TDisco& D, const TSpec& S) {
  TSistema& s = Particion(D, S.Particion);
  std::string ruta = S.Ruta;
  while (!ruta.empty() && ruta.back() == '/') ruta.pop_back();
  const size_t barra = ruta.find_last_of('/');
  const std::string ultimo = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
  if (!TienePatron(ultimo)) return {&Entrada(D, S)};
  TArchivo* dir = Busca(s, barra == std::string::npos ? "" : ruta.substr(0, barra));
  if (!dir || !dir->EsDir()) NoHay(S);
  auto r = Coinciden(*dir, ultimo, PliegueDe(s));
  if (r.empty()) NoHay(S);
  return r;
}

namespace {
void CompruebaEntendida(TDisco& D, const std::string& Img) {
  std::string errores;
  for (size_t i = 0; i < D.Particiones.size(); ++i) {
    auto* no = dynamic_cast<TSis_No*>(D.Particiones[i].get());
    if (!no) return;
    if (!no->Error().empty())
      errores += "; partition " + std::to_string(i + 1) + ": " + no->Error();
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
  if (!d->Hard->RW()) throw EModelo(T("Este sistema es de sólo lectura."));
  CompruebaEntendida(*d, Img);
  return d;
}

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
