#pragma once
// Shared by the exFAT tests: volumes made by mkfs.exfat, checked by fsck.exfat, seen
// through exfat-fuse on a loop device where the machine allows the mount, and filled
// by our own writer where it does not.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/registros.h"
#include "filesystems/exfat/sistema_exfat.h"
#include "tests/support/apoyo.h"

namespace exfprueba {

inline bool HayHerramientas() { return apoyo::Existe("mkfs.exfat") && apoyo::Existe("fsck.exfat"); }
#define EXFAT_NECESITA_HERRAMIENTAS() \
  if (!exfprueba::HayHerramientas()) GTEST_SKIP() << "exfatprogs not installed"

inline std::string Q(const std::string& S) {
  std::string r = "'";
  for (char c : S) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// A blank volume of Mib mebibytes by mkfs.exfat, with its extra options.
inline std::vector<uint8_t> Formatea(const std::string& Img, int Mib, const std::string& Op = "") {
  auto r = apoyo::Shell("rm -f " + Q(Img) + " && truncate -s " + std::to_string(Mib) + "M " +
                        Q(Img) + " && mkfs.exfat " + Op + " " + Q(Img) + " >/dev/null 2>&1");
  EXPECT_EQ(r.Codigo, 0) << "mkfs.exfat failed";
  return apoyo::LeeFichero(Img);
}

// fsck.exfat -n: empty when clean, else its report.
inline std::string Fsck(const std::string& Img) {
  auto r = apoyo::Shell("fsck.exfat -n " + Q(Img) + " 2>&1");
  if (r.Codigo == 0) return {};
  return r.Salida.empty() ? "fsck.exfat exit " + std::to_string(r.Codigo) : r.Salida;
}
inline std::string Fsck(const std::vector<uint8_t>& V, const std::string& Img) {
  apoyo::EscribeFichero(Img, V);
  return Fsck(Img);
}

// The volume through exfat-fuse on a loop device while the object lives (as root, with
// /dev/fuse); Error says why not.
class TMontaje {
 public:
  TMontaje(const std::string& Img, const std::string& Dir, bool SoloLectura = false) : Dir_(Dir) {
    std::filesystem::create_directories(Dir);
    if (!apoyo::Existe("mount.exfat-fuse") || !apoyo::Existe("losetup")) {
      Error = "exfat-fuse not installed";
      return;
    }
    auto l = apoyo::Shell("losetup -f --show " + Q(Img) + " 2>&1");
    if (l.Codigo != 0 || l.Salida.rfind("/dev/", 0) != 0) {
      Error = "no loop devices here: " + l.Salida;
      return;
    }
    Dev_ = l.Salida.substr(0, l.Salida.find('\n'));
    auto r = apoyo::Shell("mount.exfat-fuse " + std::string(SoloLectura ? "-o ro " : "") + Dev_ +
                          " " + Q(Dir) + " 2>&1");
    if (r.Codigo != 0) {
      Error = "exfat-fuse cannot mount here: " + r.Salida;
      apoyo::Shell("losetup -d " + Dev_);
      Dev_.clear();
    }
  }
  ~TMontaje() { Desmonta(); }
  bool Ok() const { return Error.empty(); }
  void Desmonta() {
    if (Dev_.empty()) return;
    apoyo::Shell("umount " + Q(Dir_) + " 2>/dev/null || fusermount -u " + Q(Dir_));
    apoyo::Shell("losetup -d " + Dev_);
    Dev_.clear();
  }
  std::string Error;

 private:
  std::string Dir_, Dev_;
};
#define EXFAT_MONTA_O_SALTA(M) \
  if (!(M).Ok()) GTEST_SKIP() << (M).Error

// Every path and file content under a host folder ("/dir/" for directories).
inline std::map<std::string, std::string> ArbolAnfitrion(const std::string& Dir) {
  std::map<std::string, std::string> r;
  for (auto& e : std::filesystem::recursive_directory_iterator(Dir)) {
    const std::string p = "/" + std::filesystem::relative(e.path(), Dir).string();
    if (e.is_directory()) {
      r[p + "/"] = "";
    } else {
      auto b = apoyo::LeeFichero(e.path().string());
      r[p] = std::string(b.begin(), b.end());
    }
  }
  return r;
}

// The same of our own tree.
inline void Arbol(TArchivo& A, const std::string& Pre, std::map<std::string, std::string>& R) {
  for (auto& h : A.Hijos) {
    const std::string p = Pre + "/" + h->Nombre;
    if (h->EsDir()) {
      R[p + "/"] = "";
      Arbol(*h, p, R);
    } else {
      TMemoryStream m;
      h->Lee(m);
      R[p] = std::string(m.Data.begin(), m.Data.end());
    }
  }
}
inline std::map<std::string, std::string> Arbol(TArchivo& Raiz) {
  std::map<std::string, std::string> r;
  Arbol(Raiz, "", r);
  return r;
}

inline std::unique_ptr<TDisco> Abre(std::vector<uint8_t> V, bool Rw = true) {
  return AbreFlujo(std::make_unique<TMemoryStream>(std::move(V), "e.img"), Rw);
}
inline TSis_ExFAT& Sis(TDisco& D) {
  auto* s = dynamic_cast<TSis_ExFAT*>(D.Particiones.at(0).get());
  if (!s) throw std::runtime_error("not opened as exFAT");
  return *s;
}
inline const std::vector<uint8_t>& Bytes(TDisco& D) {
  return dynamic_cast<TMemoryStream&>(dynamic_cast<TIm_Virtual&>(*D.Hard).Flujo()).Data;
}
inline std::vector<uint8_t> Datos(size_t N, uint8_t S) {
  std::vector<uint8_t> d(N);
  for (size_t i = 0; i < N; ++i) d[i] = uint8_t(S + i * 7 + (i >> 9));
  return d;
}
inline TArchivo& Pon(TArchivo& Dir, const std::string& Nom, const std::vector<uint8_t>& D) {
  TMemoryStream m(D);
  return Dir.EscribeEn(m, Nom);
}

}  // namespace exfprueba
