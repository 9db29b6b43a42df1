#pragma once
// Shared by the FAT tests: volumes made by mkfs.fat and filled by mtools, and what
// mtools and fsck.fat say about them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "core/modelo.h"
#include "filesystems/fat/sistema_vfat.h"
#include "tests/support/apoyo.h"

namespace fatprueba {

// A whole host file in one read (images here are tens of MiB).
inline std::vector<uint8_t> Lee(const std::string& Ruta) {
  std::ifstream f(Ruta, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> v(size_t(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size()));
  return v;
}

inline bool HayHerramientas() {
  return apoyo::Existe("mkfs.fat") && apoyo::Existe("mcopy") && apoyo::Existe("fsck.fat");
}
#define FAT_NECESITA_HERRAMIENTAS() \
  if (!fatprueba::HayHerramientas()) GTEST_SKIP() << "dosfstools/mtools not installed"

// A shell word.
inline std::string Q(const std::string& S) {
  std::string r = "'";
  for (char c : S) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

inline apoyo::TSalidaProceso M(const std::string& Linea) {
  return apoyo::Shell("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " + Linea);
}

// mkfs.fat of Kib kibibytes with the given FAT width and extra options.
inline void Formatea(const std::string& Img, int Fat, int Kib, const std::string& Opciones = "") {
  auto r = apoyo::Shell("mkfs.fat -C -F " + std::to_string(Fat) + " " + Opciones + " " + Q(Img) +
                        " " + std::to_string(Kib) + " >/dev/null 2>&1");
  ASSERT_EQ(r.Codigo, 0) << "mkfs.fat failed";
}

// fsck.fat -n: empty when clean, else its report.
inline std::string Fsck(const std::string& Img) {
  auto r = apoyo::Shell("fsck.fat -n " + Q(Img) + " 2>&1");
  if (r.Codigo == 0) return {};
  return r.Salida.empty() ? "fsck.fat exit " + std::to_string(r.Codigo) : r.Salida;
}

// The lines of a fsck.fat -n report on Img that tell of more than lost space:
// reclaimed or unused clusters, the FAT32 free count, FAT copies that differ (the
// second written later), long-name slots left without their short entry. Doble also
// drops what it says of two entries on one chain (a rename caught half way): it
// would keep the first and empty the second, whose ".." may name the other parent.
// Empty when nothing else.
inline std::string Graves(const std::string& Informe, const std::string& Img, bool Doble = false) {
  static const char* kBenignas[] = {
      "fsck.fat ",          "Leaving filesystem unchanged.", "FATs differ but appear to be intact.",
      "  Using first FAT.", "Free cluster summary wrong",    "  Auto-correcting.",
      "Reclaimed ",         "Orphaned long file name part",  "  Auto-deleting."};
  static const char* kDobles[] = {"/",
                                  "  and",
                                  "  share clusters.",
                                  "  Truncating second to 0 bytes.",
                                  "  File size is ",
                                  "  Truncating file to 0 bytes.",
                                  "  Start (",
                                  "  Invalid '..' entry"};
  std::string grave;
  size_t i = 0;
  while (i < Informe.size()) {
    size_t j = Informe.find('\n', i);
    if (j == std::string::npos) j = Informe.size();
    const std::string l = Informe.substr(i, j - i);
    i = j + 1;
    bool benigna = l.empty() || l.rfind(Img + ":", 0) == 0;
    for (const char* b : kBenignas) benigna = benigna || l.rfind(b, 0) == 0;
    if (Doble)
      for (const char* b : kDobles) benigna = benigna || l.rfind(b, 0) == 0;
    if (!benigna) grave += l + "\n";
  }
  return grave;
}

// Every path mtools sees ("/dir/" for directories, "/file" for files).
inline std::set<std::string> RutasMtools(const std::string& Img) {
  auto r = M("mdir -/ -b -a -i " + Q(Img) + " ::/");
  std::set<std::string> s;
  size_t i = 0;
  while (i < r.Salida.size()) {
    size_t j = r.Salida.find('\n', i);
    if (j == std::string::npos) j = r.Salida.size();
    std::string l = r.Salida.substr(i, j - i);
    i = j + 1;
    if (l.rfind("::", 0) == 0) s.insert(l.substr(2));
  }
  return s;
}

// The same paths from our own tree.
inline void Rutas(TArchivo& A, const std::string& Pre, std::set<std::string>& S) {
  for (auto& h : A.Hijos) {
    const std::string p = Pre + "/" + h->Nombre;
    S.insert(h->EsDir() ? p + "/" : p);
    if (h->EsDir()) Rutas(*h, p, S);
  }
}

inline TSis_VFAT& Fat(TDisco& D) {
  auto* f = dynamic_cast<TSis_VFAT*>(D.Particiones.at(0).get());
  if (!f) throw std::runtime_error("not opened as FAT");
  return *f;
}

}  // namespace fatprueba
