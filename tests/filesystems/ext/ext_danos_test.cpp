// Damaged ext volumes: a refused superblock says why; damage to one inode, one extent
// tree, one directory block costs that object only, with a line in the log; links
// back to an ancestor are shown, not followed; random damage never costs more than a
// moment.
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <random>
#include <regex>

#include "core/lector.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "core/transferencia.h"
#include "tests/filesystems/ext/ext_apoyo.h"

namespace fs = std::filesystem;
using extprueba::Q;

namespace {

std::vector<uint8_t> Datos(size_t N, uint8_t S) {
  std::vector<uint8_t> d(N);
  for (size_t i = 0; i < N; ++i) d[i] = uint8_t(S + i * 7 + (i >> 8));
  return d;
}

std::vector<std::string> gLog;

struct TLog {
  TLog() {
    gLog.clear();
    PonRegistro([](const std::string& L) { gLog.push_back(L); });
  }
  ~TLog() { PonRegistro(nullptr); }
  bool Dice(const std::string& Trozo) const {
    for (auto& l : gLog)
      if (l.find(Trozo) != std::string::npos) return true;
    return false;
  }
};

// A 4 KiB-block ext4 volume with a few files, a directory and a file of many extents
// (every other block written, so its tree has a level of index).
struct TMuestraExt {
  apoyo::TCarpeta C;
  std::string Img = C / "v.img";
  std::vector<uint8_t> Bytes;
  explicit TMuestraExt(const std::string& Opciones = "-t ext4 -b 4096") {
    const std::string src = C / "src";
    fs::create_directories(src + "/sub/deep");
    apoyo::EscribeFichero(src + "/a.txt", Datos(100, 1));
    apoyo::EscribeFichero(src + "/sub/b.bin", Datos(50000, 2));
    apoyo::EscribeFichero(src + "/sub/deep/c.bin", Datos(9000, 3));
    {
      std::vector<uint8_t> p(4096 * 20, 0);
      for (size_t b = 0; b < 20; b += 2)
        std::fill_n(p.begin() + ptrdiff_t(b * 4096), 4096, uint8_t(b + 1));
      apoyo::EscribeFichero(src + "/frag.bin", {});
      // Written block by block with holes between, so each island is an extent.
      std::FILE* f = std::fopen((src + "/frag.bin").c_str(), "wb");
      for (size_t b = 0; b < 20; b += 2) {
        std::fseek(f, long(b * 4096), SEEK_SET);
        std::fwrite(p.data() + b * 4096, 1, 4096, f);
      }
      std::fclose(f);
    }
    if (!extprueba::Mke2fs(Img, 8, Opciones, src).empty()) throw std::runtime_error("mke2fs");
    Bytes = apoyo::LeeFichero(Img);
  }
  std::string Debugfs(const std::string& Orden) const {
    return apoyo::Shell(extprueba::kRuta + "debugfs -R " + Q(Orden) + " " + Q(Img) + " 2>/dev/null")
        .Salida;
  }
  // The volume byte where inode Ruta lies.
  uint64_t Inodo(const std::string& Ruta) const {
    std::smatch m;
    const std::string s = Debugfs("imap " + Ruta);
    if (!std::regex_search(s, m, std::regex(R"(block (\d+), offset 0x([0-9a-f]+))")))
      throw std::runtime_error("imap: " + s);
    return std::stoull(m[1]) * 4096 + std::stoull(m[2], nullptr, 16);
  }
  uint64_t Bloque(const std::string& Ruta, int L) const {
    return std::stoull(Debugfs("bmap " + Ruta + " " + std::to_string(L))) * 4096;
  }
  std::unique_ptr<TDisco> Abre() {
    apoyo::EscribeFichero(Img, Bytes);
    return AbreImagen(Img);
  }
};

std::string ErrorDe(TDisco& D) {
  auto* n = dynamic_cast<TSis_No*>(D.Particiones.at(0).get());
  return n ? n->Error() : "";
}

// The volume byte of the directory entry named Nombre in the directory block at Bloque.
uint64_t Entrada(const std::vector<uint8_t>& B, uint64_t Bloque, const std::string& Nombre) {
  for (uint64_t p = Bloque; p < Bloque + 4096;) {
    if (B[p + 6] == Nombre.size() && std::equal(Nombre.begin(), Nombre.end(), &B[p + 8])) return p;
    const uint16_t l = lec::Le16(&B[p + 4]);
    if (l < 8) break;
    p += l;
  }
  throw std::runtime_error("no entry " + Nombre);
}

TEST(ExtDanos, SuperbloqueRechazadoConMotivo) {
  EXT_NECESITA_E2FSPROGS();
  struct TCaso {
    const char* Nombre;
    size_t Pos;
    uint32_t Valor;
    int Bytes;
    bool Detecta;        // still taken as ext (and refused when opening)
    const char* Motivo;  // part of what the probe or the opening says
  } casos[] = {
      {"no magic", 1024 + 0x38, 0, 2, false, "0xEF53"},
      {"huge blocks", 1024 + 0x18, 20, 4, false, "2^30"},
      {"inode count", 1024 + 0x00, 7, 4, false, "inodos"},
      {"inode size", 1024 + 0x58, 100, 2, false, "inodos de 100"},
      {"unknown feature", 1024 + 0x60, 0x80000000u | 0x2C2, 4, true, "0x80000000"},
      {"compression", 1024 + 0x60, 0x2C3, 4, true, "compression"},
      {"journal device", 1024 + 0x60, 0x2CA, 4, true, "journal"},
  };
  TMuestraExt v;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nombre);
    auto b = v.Bytes;
    for (int i = 0; i < c.Bytes; ++i) b[c.Pos + size_t(i)] = uint8_t(c.Valor >> (8 * i));
    apoyo::EscribeFichero(v.Img, b);
    auto d = AbreImagen(v.Img);
    const TVolumen& vol = d->Particiones.at(0)->Particion();
    EXPECT_EQ(TSis_Ext::Detecta(*d, vol), c.Detecta);
    const std::string dicho = c.Detecta ? ErrorDe(*d) : TSis_Ext::Rechazo(vol);
    EXPECT_NE(dicho.find(c.Motivo), std::string::npos) << dicho;
    EXPECT_EQ(extprueba::Ext(*d), nullptr);
  }
}

TEST(ExtDanos, UnObjetoDanadoCuestaSoloEseObjeto) {
  EXT_NECESITA_E2FSPROGS();
  TMuestraExt v;
  const auto base = v.Bytes;
  {  // the volume as made: frag.bin has an index level, every file reads
    auto d = v.Abre();
    ASSERT_NE(extprueba::Ext(*d), nullptr);
    TArchivo* f = BuscaRuta(d->Particiones[0]->Root(), "frag.bin");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(extprueba::Contenido(*f), apoyo::LeeFichero(v.C / "src/frag.bin"));
  }
  const uint64_t frag = v.Inodo("/frag.bin"), b = v.Inodo("/sub/b.bin");
  const uint64_t sub = v.Bloque("/sub", 0);
  ASSERT_EQ(lec::Le16(&base[frag + 0x28 + 6]), 1u) << "frag.bin's tree should have depth 1";
  const uint64_t hoja = lec::Le32(&base[frag + 0x28 + 12 + 4]) * 4096;
  const uint64_t deep = Entrada(base, sub, "deep"), bbin = Entrada(base, sub, "b.bin");
  struct TCaso {
    const char* Nombre;
    std::function<void(std::vector<uint8_t>&)> Dana;
    std::string Fichero;              // the file whose reading fails ("" none)
    std::vector<std::string> Faltan;  // entries left out of the tree
    const char* Log;                  // part of the log line ("" none)
  } casos[] = {
      {"extent leaf that is an index naming itself",
       [&](auto& B) {
         lec::PonLe16(&B[hoja + 6], 1);
         lec::PonLe32(&B[hoja + 12 + 4], uint32_t(hoja / 4096));
       },
       "frag.bin",
       {},
       ""},
      {"extent depth beyond the limit",
       [&](auto& B) { lec::PonLe16(&B[frag + 0x28 + 6], 9); },
       "frag.bin",
       {},
       ""},
      {"extent index past the volume",
       [&](auto& B) { lec::PonLe32(&B[frag + 0x28 + 12 + 4], 0x7FFFFFFF); },
       "frag.bin",
       {},
       ""},
      {"block past the volume",
       [&](auto& B) { lec::PonLe32(&B[b + 0x28 + 12 + 8], 0x7FFFFFF0); },
       "sub/b.bin",
       {},
       ""},
      {"directory entry of length 0",
       [&](auto& B) { lec::PonLe16(&B[sub + 4], 0); },
       "",
       {"sub/b.bin", "sub/deep/c.bin"},
       "dañados"},
      {"entry naming an inode past the last",
       [&](auto& B) { lec::PonLe32(&B[bbin], 0x7FFFFFF0); },
       "",
       {"sub/b.bin"},
       "no existe"},
      {"entry naming an unused inode",
       [&](auto& B) { lec::PonLe32(&B[deep], 40); },
       "",
       {"sub/deep/c.bin"},
       "sin usar"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nombre);
    v.Bytes = base;
    c.Dana(v.Bytes);
    TLog log;
    const auto t0 = std::chrono::steady_clock::now();
    auto d = v.Abre();
    TSis_Ext* s = extprueba::Ext(*d);
    ASSERT_NE(s, nullptr) << ErrorDe(*d);
    TArchivo& r = s->Root();
    for (const char* p : {"a.txt", "sub/deep/c.bin", "frag.bin", "sub/b.bin"}) {
      TArchivo* a = BuscaRuta(r, p);
      if (std::find(c.Faltan.begin(), c.Faltan.end(), p) != c.Faltan.end()) {
        EXPECT_EQ(a, nullptr) << p;
        continue;
      }
      ASSERT_NE(a, nullptr) << p;
      if (c.Fichero == p)
        EXPECT_THROW(extprueba::Contenido(*a), ESistema) << p;
      else
        EXPECT_EQ(extprueba::Contenido(*a), apoyo::LeeFichero(v.C / ("src/" + std::string(p))))
            << p;
    }
    if (*c.Log) {
      EXPECT_TRUE(log.Dice(c.Log)) << (gLog.empty() ? "" : gLog[0]);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  }
}

// A hard link to a directory (debugfs makes one) names an ancestor: shown, not followed.
TEST(ExtDanos, EnlaceAUnAntepasado) {
  EXT_NECESITA_E2FSPROGS();
  TMuestraExt v;
  apoyo::Shell(extprueba::kRuta + "debugfs -w -R 'ln /sub /sub/deep/loop' " + Q(v.Img) +
               " >/dev/null 2>&1");
  v.Bytes = apoyo::LeeFichero(v.Img);
  TLog log;
  auto d = v.Abre();
  TSis_Ext* s = extprueba::Ext(*d);
  ASSERT_NE(s, nullptr);
  TArchivo* l = BuscaRuta(s->Root(), "sub/deep/loop");
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->EsDir());
  EXPECT_TRUE(l->Hijos.empty());
  EXPECT_TRUE(log.Dice("ya se ha leído"));
}

// Times with nanoseconds and past 2038 (the extra field's epoch bits), set by debugfs.
TEST(ExtDanos, FechasConNanosegundosYTras2038) {
  EXT_NECESITA_E2FSPROGS();
  TMuestraExt v;
  apoyo::Shell(extprueba::kRuta + "debugfs -w -R 'sif /a.txt mtime 0xF4865700' " + Q(v.Img) +
               " >/dev/null 2>&1 && " + extprueba::kRuta +
               "debugfs -w -R 'sif /a.txt mtime_extra 493827157' " + Q(v.Img) + " >/dev/null 2>&1");
  v.Bytes = apoyo::LeeFichero(v.Img);
  auto d = v.Abre();
  TArchivo* a = BuscaRuta(extprueba::Ext(*d)->Root(), "a.txt");
  ASSERT_NE(a, nullptr);
  const time_t s = 4102444800;  // 2100-01-01 00:00:00 UTC
  std::tm t{};
  localtime_r(&s, &t);
  const double m =
      FechaAMomento(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) +
      123456789 / 86400e9;
  EXPECT_LT(std::abs(a->Momento - m) * 86400, 1e-5);
}

// Random bytes over the metadata of a small volume: each opening and full reading
// ends, quickly, with the tree or an error.
TEST(ExtDanos, DanoAleatorioAcotado) {
  EXT_NECESITA_E2FSPROGS();
  TMuestraExt v("-t ext4 -b 1024 -N 64");
  const auto base = v.Bytes;
  std::mt19937 g(28);
  for (int i = 0; i < 150; ++i) {
    v.Bytes = base;
    const int n = 1 + int(g() % 16);
    for (int k = 0; k < n; ++k) v.Bytes[1024 + g() % (200 * 1024)] = uint8_t(g());
    const auto t0 = std::chrono::steady_clock::now();
    try {
      auto d = v.Abre();
      std::function<void(TArchivo&)> lee = [&](TArchivo& A) {
        TLineas l;
        A.LeerProps(l);
        if (A.Tipo() == TTipoArchivo::Fichero && A.Long < (64 << 20)) {
          try {
            TMemoryStream m;
            A.Lee(m);
          } catch (const EModelo&) {
          }
        }
        for (auto& h : A.Hijos) lee(*h);
      };
      for (auto& p : d->Particiones) lee(p->Root());
    } catch (const EModelo&) {
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << i;
  }
}

}  // namespace
