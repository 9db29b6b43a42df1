#pragma once
// Shared by the CP/M tests: volumes made by libdsk's dskform (CPC and PCW formats) or
// laid out by hand with a disk specification (larger blocks, 16-bit block numbers),
// and what cpmtools sees on them. cpmtools reads the formats from a "diskdefs" file
// in the working directory, so each test folder carries two formats of its own
// besides the system's.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/modelo.h"
#include "core/registros.h"
#include "filesystems/cpm/cpm.h"
#include "tests/support/apoyo.h"

namespace cpmprueba {

inline bool HayHerramientas() {
  for (const char* t : {"dskform", "dsktrans", "cpmls", "cpmcp", "cpmrm", "fsck.cpm"})
    if (!apoyo::Existe(t)) return false;
  return true;
}
#define CPM_NECESITA_HERRAMIENTAS() \
  if (!cpmprueba::HayHerramientas()) GTEST_SKIP() << "libdsk-utils or cpmtools not installed"

inline std::string Q(const std::string& S) {
  std::string r = "'";
  for (char c : S) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// A format: how the empty volume is made and how cpmtools names it.
struct TFormato {
  const char* Nombre;
  const char* Diskdef;  // cpmtools' -f
  const char* Tipo;     // cpmtools' -T (libdsk driver)
  const char* Dskform;  // dskform's -format; null: laid out by hand
  uint8_t Spec[8];      // by hand: the disk specification in sector 0 (80 tracks of 18)
};

inline const std::vector<TFormato>& Formatos() {
  static const std::vector<TFormato> f = {
      {"CPC data", "cpcdata", "edsk", "cpcdata", {}},
      {"CPC system", "cpcsys", "edsk", "cpcsys", {}},
      {"PCW 180K", "pcw", "dsk", "pcw180", {}},
      {"PCW 720K", "cf2dd", "dsk", "pcw720", {}},
      // 4 KiB blocks: one entry covers four 16 KiB extents (extent mask 3).
      {"4K blocks", "exm3", "raw", nullptr, {0, 0, 80, 18, 2, 1, 5, 1}},
      // 355 blocks: 16-bit block numbers.
      {"16-bit blocks", "w16", "raw", nullptr, {0, 0, 80, 18, 2, 1, 4, 2}},
  };
  return f;
}

// A folder with the hand-made formats' diskdefs, where the cpmtools commands run.
class TTaller {
 public:
  explicit TTaller(const TFormato& F) : F_(F) {
    apoyo::EscribeFichero(c / "diskdefs", Diskdefs());
    Img = c / "d.img";
  }
  std::string Img;
  apoyo::TCarpeta c;

  // Makes the empty volume.
  void Formatea() {
    if (F_.Dskform) {
      auto r = apoyo::Shell("cd " + Q(c.Ruta()) + " && dskform -type " + F_.Tipo + " -format " +
                            F_.Dskform + " d.img >/dev/null 2>&1");
      ASSERT_EQ(r.Codigo, 0) << "dskform failed";
    } else {
      std::vector<uint8_t> d(80 * 18 * 512, 0xE5);
      std::copy(F_.Spec, F_.Spec + 8, d.begin());
      apoyo::EscribeFichero(Img, d);
    }
  }
  // A cpmtools command on the image: program, what follows the image, options before it.
  apoyo::TSalidaProceso Cpm(const std::string& Programa, const std::string& Args,
                            const std::string& Opciones = "") {
    return apoyo::Shell("cd " + Q(c.Ruta()) + " && " + Programa + " -f " + F_.Diskdef + " -T " +
                        F_.Tipo + " " + Opciones + " d.img " + Args + " 2>&1");
  }
  // "user:name" of every file as cpmls lists it (lower case, as cpmtools shows them).
  std::set<std::string> Lista() {
    auto r = Cpm("cpmls", "");
    std::set<std::string> s;
    std::string usr = "0", linea;
    std::istringstream in(r.Salida);
    while (std::getline(in, linea)) {
      if (linea.empty()) continue;
      if (linea.back() == ':') {
        usr = linea.substr(0, linea.size() - 1);
        continue;
      }
      s.insert(usr + ":" + linea);
    }
    return s;
  }
  // A file's bytes as cpmcp gives them back.
  std::vector<uint8_t> Saca(const std::string& UsrNombre) {
    std::filesystem::remove(c / "salida");
    auto r = Cpm("cpmcp", Q(UsrNombre) + " salida");
    EXPECT_EQ(r.Codigo, 0) << r.Salida;
    return apoyo::LeeFichero(c / "salida");
  }
  void Mete(const std::string& UsrNombre, const std::vector<uint8_t>& Datos) {
    apoyo::EscribeFichero(c / "entrada", Datos);
    auto r = apoyo::Shell("cd " + Q(c.Ruta()) + " && cpmcp -f " + F_.Diskdef + " -T " + F_.Tipo +
                          " d.img entrada " + Q(UsrNombre) + " 2>&1");
    ASSERT_EQ(r.Codigo, 0) << r.Salida;
  }
  // fsck.cpm -n: empty when clean, else its report.
  std::string Fsck() {
    auto r = apoyo::Shell("cd " + Q(c.Ruta()) + " && fsck.cpm -n -f " + F_.Diskdef + " -T " +
                          F_.Tipo + " d.img 2>&1");
    if (r.Codigo == 0 && r.Salida.find("rror") == std::string::npos) return {};
    return r.Salida.empty() ? "fsck.cpm exit " + std::to_string(r.Codigo) : r.Salida;
  }

 private:
  static std::vector<uint8_t> Diskdefs() {
    const std::string t =
        "diskdef exm3\n  seclen 512\n  tracks 80\n  sectrk 18\n  blocksize 4096\n"
        "  maxdir 128\n  skew 1\n  boottrk 1\n  os 2.2\nend\n\n"
        "diskdef w16\n  seclen 512\n  tracks 80\n  sectrk 18\n  blocksize 2048\n"
        "  maxdir 128\n  skew 1\n  boottrk 1\n  os 2.2\nend\n\n";
    // The local file hides the system's, so the system's formats come along.
    std::vector<uint8_t> r(t.begin(), t.end());
    const auto sis = apoyo::LeeFichero("/etc/cpmtools/diskdefs");
    r.insert(r.end(), sis.begin(), sis.end());
    return r;
  }
  const TFormato& F_;
};

inline std::vector<uint8_t> Datos(size_t N, uint32_t Semilla) {
  std::vector<uint8_t> d(N);
  uint32_t x = Semilla * 2654435761u + 1;
  for (auto& b : d) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return d;
}

inline std::vector<uint8_t> Contenido(TArchivo& A, const TOpciones& Op = {}) {
  TMemoryStream m;
  A.Lee(m, Op);
  return m.Data;
}

inline TSis_CPM& Cpm(TDisco& D) {
  auto* s = dynamic_cast<TSis_CPM*>(D.Particiones.at(0).get());
  if (!s) throw std::runtime_error("not opened as CP/M");
  return *s;
}

// "user:name" as cpmls writes it, for one of our entries.
inline std::string Clave(TArchivo& A) {
  std::string n = A.NombreWin();
  const auto& cb = A.Datos<TSis_CPM::TCBArch>();
  if (cb.Usr > 0) n = n.substr(n.find('_') + 1);
  for (auto& ch : n) ch = char(std::tolower(uint8_t(ch)));
  return std::to_string(cb.Usr) + ":" + n;
}

}  // namespace cpmprueba
