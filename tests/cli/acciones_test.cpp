// Each writing command is one action: it ends synced to the medium once, whatever the
// number of files, and a write the medium fails ends it, naming the entry, and is
// undone. Seen from inside this program: fdatasync is counted (the image's apart from
// its journal's), and pwrite fails when told to.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "cli/comandos.h"
#include "core/edicion.h"
#include "core/transferencia.h"
#include "editions/ediciones.h"
#include "tests/filesystems/fat/fat_apoyo.h"

namespace {
int g_sincronias = 0, g_sincroniasImagen = 0;
ino_t g_inodoImagen = 0;
long g_fallaEn = -1;  // pwrite calls until the one that fails with EIO; -1: none
// Writes (W), syncs (S) and unlinks (U) in their order, each of the image or not.
struct TEvento {
  char Tipo;
  bool Imagen;
};
std::vector<TEvento>* g_eventos = nullptr;
void Registra(char Tipo, int Fd) {
  struct stat st {};
  if (g_eventos)
    g_eventos->push_back({Tipo, Fd >= 0 && fstat(Fd, &st) == 0 && st.st_ino == g_inodoImagen});
}
}  // namespace

extern "C" int unlink(const char* Ruta) {
  Registra('U', -1);
  static auto real = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_NEXT, "unlink"));
  return real(Ruta);
}

extern "C" int fdatasync(int Fd) {
  ++g_sincronias;
  Registra('S', Fd);
  struct stat st {};
  if (fstat(Fd, &st) == 0 && st.st_ino == g_inodoImagen) ++g_sincroniasImagen;
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  return real(Fd);
}

extern "C" ssize_t pwrite(int Fd, const void* B, size_t N, off_t Pos) {
  if (g_fallaEn >= 0 && g_fallaEn-- == 0) {
    errno = EIO;
    return -1;
  }
  Registra('W', Fd);
  static auto real =
      reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pwrite"));
  return real(Fd, B, N, Pos);
}

namespace {

using apoyo::TCarpeta;
using fatprueba::Fsck;
using fatprueba::Q;

// A FAT16 volume made by mkfs.fat, written through the command's own code.
class Acciones : public ::testing::Test {
 protected:
  void SetUp() override {
    FAT_NECESITA_HERRAMIENTAS();
    fatprueba::Formatea(img, 16, 4096, "-s 1 -r 64");
  }
  TEdicionTemporal ed{EdicionImg()};
  TCarpeta c;
  const std::string img = c / "f.img";
};

TEST_F(Acciones, CadaOrdenSincronizaUnaVezAlFinal) {
  std::vector<std::string> f;
  for (int i = 0; i < 5; ++i) {
    f.push_back(c / ("file " + std::to_string(i) + ".txt"));
    apoyo::EscribeFichero(f.back(), std::vector<uint8_t>(size_t(700 * i), uint8_t(i)));
  }
  struct {
    const char* Que;
    std::function<int()> Orden;
  } ordenes[] = {
      {"insert", [&] { return Insert(img, "1", f, false); }},
      {"mkdir", [&] { return Mkdir(img, "1", "A new directory"); }},
      {"rename", [&] { return Rename(img, "1:file 0.txt", "A longer name for the first file"); }},
      {"rm",
       [&] {
         return Rm(img, {"1:file 1.txt", "1:file 2.txt", "1:file 3.txt"}, false);
       }},
  };
  struct stat st {};
  ASSERT_EQ(stat(img.c_str(), &st), 0);
  g_inodoImagen = st.st_ino;
  for (auto& o : ordenes) {
    g_sincronias = g_sincroniasImagen = 0;
    std::vector<TEvento> ev;
    g_eventos = &ev;
    EXPECT_EQ(o.Orden(), 0) << o.Que;
    g_eventos = nullptr;
    // The image is never written while the journal holds writes not synced, and the
    // journal goes only once the image is synced.
    bool diarioSucio = false, imagenSucia = false;
    int borrados = 0;
    for (size_t i = 0; i < ev.size(); ++i) {
      const TEvento& e = ev[i];
      if (e.Tipo == 'U') {
        EXPECT_FALSE(imagenSucia) << o.Que << ", event " << i;
        ++borrados;
        continue;
      }
      if (e.Tipo == 'W' && e.Imagen) {
        EXPECT_FALSE(diarioSucio) << o.Que << ", event " << i;
      }
      (e.Imagen ? imagenSucia : diarioSucio) = e.Tipo == 'W';
    }
    EXPECT_EQ(borrados, 1) << o.Que;
    EXPECT_EQ(g_sincroniasImagen, 1) << o.Que;
    // The journal's: one per write call that changes sectors not saved yet, not per file.
    EXPECT_LE(g_sincronias - g_sincroniasImagen, 4) << o.Que;
    EXPECT_FALSE(std::filesystem::exists(img + "-journal")) << o.Que;
  }
  g_inodoImagen = 0;
  EXPECT_EQ(Fsck(img), "");
}

// insert -r of a tree, with the n-th write (of the image or its journal) failing for
// every n until the insertion gets through: the command ends at that write with an
// error naming the entry, and the whole insertion is undone: the volume is clean, with
// no lost space, and holds none of the tree.
TEST_F(Acciones, InsertarArbolParaEnLaPrimeraEscrituraFallida) {
  const auto base = fatprueba::Lee(img);
  // In the order of the insertion: a folder's files, then its folders.
  const std::vector<std::string> orden = {"/tree/", "/tree/a first file with a long name.txt",
                                          "/tree/b.txt", "/tree/sub folder/",
                                          "/tree/sub folder/c, in the sub folder.bin"};
  std::filesystem::create_directories(c / "tree/sub folder");
  for (auto& r : orden)
    if (r.back() != '/')
      apoyo::EscribeFichero(c / r.substr(1), std::vector<uint8_t>(3000, uint8_t(r.size())));
  for (long k = 0;; ++k) {
    apoyo::EscribeFichero(img, base);
    std::string error;
    g_fallaEn = k;
    try {
      Insert(img, "1", {c / "tree"}, true);
    } catch (const EModelo& e) {
      error = e.what();
    }
    const bool fallo = g_fallaEn < 0;
    g_fallaEn = -1;
    const auto rutas = fatprueba::RutasMtools(img);
    const std::string informe = Fsck(img);
    EXPECT_EQ(informe, "") << "write " << k << " failed: " << informe;
    EXPECT_FALSE(std::filesystem::exists(img + "-journal")) << "write " << k;
    size_t hay = 0;
    while (hay < orden.size() && rutas.count(orden[hay])) ++hay;
    EXPECT_EQ(rutas.size(), hay) << "write " << k << ": entries after a gap";
    if (!fallo) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(hay, orden.size());
      EXPECT_GT(k, 5);
      break;
    }
    ASSERT_NE(error, "") << "write " << k << " failed without an error";
    EXPECT_EQ(hay, 0u) << "write " << k << ": the insertion was not undone";
    EXPECT_NE(error.find("tree"), std::string::npos) << "write " << k << ": " << error;
    EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
  }
}

}  // namespace
