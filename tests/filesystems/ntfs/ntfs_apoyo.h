#pragma once
// Shared by the NTFS tests: volumes made by mkntfs and filled through ntfs-3g (its FUSE
// mount, or ntfscp where no mount is allowed), and what ntfsls and ntfscat say of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "core/modelo.h"
#include "filesystems/ntfs/sistema_ntfs.h"
#include "tests/support/apoyo.h"

namespace ntfsprueba {

inline bool HayMkntfs() { return apoyo::Existe("mkntfs") && apoyo::Existe("ntfscp"); }
#define NTFS_NECESITA_MKNTFS() \
  if (!ntfsprueba::HayMkntfs()) GTEST_SKIP() << "ntfs-3g (mkntfs, ntfscp) not installed"

// A shell word.
inline std::string Q(const std::string& S) {
  std::string r = "'";
  for (char c : S) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// mkntfs on a new image file of Mib mebibytes; Opciones such as "-c 4096".
inline bool Formatea(const std::string& Img, int Mib, const std::string& Opciones = "") {
  std::filesystem::remove(Img);
  return apoyo::Shell("truncate -s " + std::to_string(Mib) + "M " + Q(Img) +
                      " && mkntfs -F -q -f " + Opciones + " " + Q(Img) + " >/dev/null 2>&1")
             .Codigo == 0;
}

// ntfscp of a host file into the unmounted volume (the target directory must exist).
inline bool Copia(const std::string& Img, const std::string& Fuente, const std::string& Destino) {
  return apoyo::Shell("ntfscp -f " + Q(Img) + " " + Q(Fuente) + " " + Q(Destino) +
                      " >/dev/null 2>&1")
             .Codigo == 0;
}

// The volume mounted through ntfs-3g's FUSE driver while the object lives. Error says
// why not when the machine refuses the mount (no /dev/fuse, not root).
class TMontaje {
 public:
  TMontaje(const std::string& Img, const std::string& Dir, const std::string& Opciones = "")
      : Dir_(Dir) {
    std::filesystem::create_directories(Dir);
    if (!apoyo::Existe("ntfs-3g")) {
      Error = "ntfs-3g not installed";
      return;
    }
    auto r = apoyo::Shell("ntfs-3g " + (Opciones.empty() ? "" : "-o " + Opciones + " ") + Q(Img) +
                          " " + Q(Dir) + " 2>&1");
    if (r.Codigo != 0) Error = "ntfs-3g cannot mount here (FUSE refused?): " + r.Salida;
  }
  ~TMontaje() { Desmonta(); }
  bool Desmonta() {
    if (!Error.empty() || hecho_) return true;
    hecho_ = true;
    return apoyo::Shell("umount " + Q(Dir_) + " 2>/dev/null || fusermount -u " + Q(Dir_)).Codigo ==
           0;
  }
  std::string Error;

 private:
  std::string Dir_;
  bool hecho_ = false;
};

// Path (directories with a trailing '/') -> size of every entry below A. The system
// files at the root ($MFT, $Extend and the rest) are left out: hosts do not show them.
inline void Rutas(const TArchivo& A, const std::string& Pre, std::map<std::string, int64_t>& R) {
  for (auto& h : A.Hijos) {
    if (Pre.empty() && !h->Nombre.empty() && h->Nombre[0] == '$') continue;
    const std::string p = Pre + "/" + h->Nombre;
    R[h->EsDir() ? p + "/" : p] = h->EsDir() ? 0 : h->Long;
    if (h->EsDir()) Rutas(*h, p, R);
  }
}
inline std::map<std::string, int64_t> Rutas(const TArchivo& Raiz) {
  std::map<std::string, int64_t> r;
  Rutas(Raiz, "", r);
  return r;
}

// The same of a host folder.
inline std::map<std::string, int64_t> RutasAnfitrion(const std::string& Dir) {
  std::map<std::string, int64_t> r;
  for (auto& e : std::filesystem::recursive_directory_iterator(Dir)) {
    std::string p = "/" + std::filesystem::relative(e.path(), Dir).string();
    if (e.is_directory())
      r[p + "/"] = 0;
    else
      r[p] = int64_t(e.file_size());
  }
  return r;
}

// What ntfsls -R -l -F lists (system files hidden).
std::map<std::string, int64_t> RutasNtfsls(const std::string& Img);

inline std::vector<uint8_t> Contenido(TArchivo& A) {
  TMemoryStream m;
  A.Lee(m);
  return m.Data;
}

inline TArchivo* Busca(TArchivo& Raiz, const std::string& Ruta) {
  TArchivo* a = &Raiz;
  size_t i = 0;
  while (a && i < Ruta.size()) {
    size_t j = Ruta.find('/', i);
    if (j == std::string::npos) j = Ruta.size();
    const std::string n = Ruta.substr(i, j - i);
    TArchivo* s = nullptr;
    for (auto& h : a->Hijos)
      if (h->Nombre == n) s = h.get();
    a = s;
    i = j + 1;
  }
  return a;
}

inline TSis_NTFS& Ntfs(TDisco& D, size_t I = 0) {
  auto* s = dynamic_cast<TSis_NTFS*>(D.Particiones.at(I).get());
  if (!s) throw std::runtime_error("not opened as NTFS");
  return *s;
}

// Every log line told while the object lives.
class TRegistroCapturado {
 public:
  TRegistroCapturado();
  ~TRegistroCapturado();
  static std::vector<std::string> Lineas;
};

}  // namespace ntfsprueba
