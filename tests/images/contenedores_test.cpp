// QCOW2, VMDK, VDI and VHDX disks made by qemu-img from one raw disk (an MBR, a FAT
// volume with a compressible and a random file, and runs of data and zeros finer than
// any block), compared sector by sector with that disk and opened through the whole
// pipeline; the images that need another file, and damaged or hostile ones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <typeinfo>

#include "core/edicion.h"
#include "core/lector.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "images/qcow2.h"
#include "images/vdi.h"
#include "images/vhdx.h"
#include "images/vmdk.h"
#include "tests/support/apoyo.h"

using apoyo::Shell;

namespace {

constexpr size_t kSectores = 81920 + 37;  // 40 MiB and a few sectors: no whole block
constexpr size_t kParticion = 2048, kLargoParticion = 61440;

std::string Q(const std::string& S) { return "'" + S + "'"; }

// Past the partition, 4 MiB with sectors of random data in runs of 1 to 64 between runs
// of zeros.
void Salpica(std::vector<uint8_t>& D) {
  std::mt19937 r(77);
  for (size_t s = kParticion + kLargoParticion; s < kParticion + kLargoParticion + 8192;) {
    const size_t n = 1 + r() % 64;
    if (r() % 2)
      for (size_t k = s; k < std::min(s + n, kSectores); ++k)
        for (size_t i = 0; i < 512; i += 4) lec::PonLe32(&D[k * 512 + i], uint32_t(r()));
    s += n;
  }
}

class Contenedores : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* p : {"qemu-img", "sfdisk", "mkfs.fat", "mcopy"})
      if (!apoyo::Existe(p)) return;
    C = new apoyo::TCarpeta;
    std::string texto;
    for (int i = 0; texto.size() < (3u << 20); ++i)
      texto += "línea " + std::to_string(i) + " de un texto que se comprime bien\n";
    apoyo::EscribeFichero(*C / "texto.txt", std::vector<uint8_t>(texto.begin(), texto.end()));
    std::vector<uint8_t> azar(1 << 20);
    std::mt19937 r(5);
    for (auto& b : azar) b = uint8_t(r());
    apoyo::EscribeFichero(*C / "azar.bin", azar);
    const std::string raw = *C / "d.raw";
    auto s =
        Shell("cd " + Q(C->Ruta().string()) + " && truncate -s " + std::to_string(kSectores * 512) +
              " d.raw && echo 'start=" + std::to_string(kParticion) +
              ", size=" + std::to_string(kLargoParticion) +
              ", type=6' | sfdisk -q d.raw && mkfs.fat -F 16 --offset " +
              std::to_string(kParticion) + " d.raw " + std::to_string(kLargoParticion / 2) +
              " >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i d.raw@@1M texto.txt azar.bin ::/");
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    Crudo = apoyo::LeeFichero(raw);
    Salpica(Crudo);
    apoyo::EscribeFichero(raw, Crudo);
  }
  static void TearDownTestSuite() {
    delete C;
    C = nullptr;
  }
  void SetUp() override {
    if (!C) GTEST_SKIP() << "qemu-img, sfdisk, mkfs.fat or mcopy missing";
  }

  // The raw disk converted with qemu-img -O Opciones into a folder of its own.
  std::string Convierte(const std::string& Opciones, const std::string& Nombre) {
    const std::string dir = *C / Nombre;
    std::filesystem::create_directory(dir);
    const std::string img = dir + "/disco.img";
    auto s = Shell("qemu-img convert -f raw -O " + Opciones + " " + Q(*C / "d.raw") + " " + Q(img));
    EXPECT_EQ(s.Codigo, 0) << Opciones << ": " << s.Errores;
    return img;
  }

  static apoyo::TCarpeta* C;
  static std::vector<uint8_t> Crudo;
  TEdicionTemporal Ed{EdicionImg()};
};
apoyo::TCarpeta* Contenedores::C = nullptr;
std::vector<uint8_t> Contenedores::Crudo;

// Every sector of the image against the raw disk, in runs that straddle blocks, then
// single sectors; past the raw disk (a size rounded up) only zeros.
void ComparaConCrudo(TImagen& Im, const std::vector<uint8_t>& Crudo) {
  ASSERT_EQ(Im.LSector(), 9);
  ASSERT_GE(uint64_t(Im.NSects()), Crudo.size() / 512);
  ASSERT_LE(uint64_t(Im.NSects()), Crudo.size() / 512 + 2048);
  static const uint8_t cero[512] = {};
  const int32_t run = 333;
  std::vector<uint8_t> b(run * 512);
  for (int64_t s = 0; s < Im.NSects(); s += run) {
    const int32_t n = int32_t(std::min<int64_t>(run, Im.NSects() - s));
    Im.LeeSectores(s, n, b);
    for (int32_t k = 0; k < n; ++k) {
      const size_t pos = size_t(s + k) * 512;
      const uint8_t* e = pos < Crudo.size() ? &Crudo[pos] : cero;
      ASSERT_EQ(std::memcmp(&b[size_t(k) * 512], e, 512), 0) << "sector " << s + k;
    }
  }
  std::mt19937 r(3);
  for (int i = 0; i < 200; ++i) {
    const size_t s = r() % (Crudo.size() / 512);
    Im.LeeSectores(int64_t(s), 1, b);
    ASSERT_EQ(std::memcmp(b.data(), &Crudo[s * 512], 512), 0) << "sector " << s;
  }
}

}  // namespace

TEST_F(Contenedores, CadaSectorComoElDiscoCrudoYLosFicherosDeFAT) {
  struct Caso {
    const char* Opciones;
    const std::type_info& Clase;
    bool Comprimido;  // the file must be well below the 6 MiB of data it holds
  } casos[] = {
      {"qcow2 -o compat=0.10", typeid(TIm_QCOW2), false},
      {"qcow2", typeid(TIm_QCOW2), false},
      {"qcow2 -o cluster_size=512", typeid(TIm_QCOW2), false},
      {"qcow2 -c", typeid(TIm_QCOW2), true},
      {"qcow2 -c -o compression_type=zstd", typeid(TIm_QCOW2), true},
      {"qcow2 -o extended_l2=on,cluster_size=128k", typeid(TIm_QCOW2), false},
      {"qcow2 -c -o extended_l2=on,compression_type=zstd", typeid(TIm_QCOW2), true},
      {"vmdk", typeid(TIm_VMDK), false},
      {"vmdk -o subformat=streamOptimized", typeid(TIm_VMDK), true},
      {"vmdk -o subformat=monolithicFlat", typeid(TIm_VMDK), false},
      {"vmdk -o subformat=twoGbMaxExtentSparse", typeid(TIm_VMDK), false},
      {"vmdk -o subformat=twoGbMaxExtentFlat", typeid(TIm_VMDK), false},
      {"vdi", typeid(TIm_VDI), false},
      {"vdi -o static=on", typeid(TIm_VDI), false},
      {"vhdx", typeid(TIm_VHDX), false},
      {"vhdx -o subformat=fixed,block_size=1M", typeid(TIm_VHDX), false},
  };
  int n = 0;
  for (auto& k : casos) {
    SCOPED_TRACE(k.Opciones);
    const std::string img = Convierte(k.Opciones, "f" + std::to_string(n++));
    if (k.Comprimido) {
      EXPECT_LT(std::filesystem::file_size(img), 9u << 19);
    }
    {
      auto d = AbreImagen(img);
      const TImagen& h = *d->Hard;
      ASSERT_EQ(typeid(h), k.Clase);
      EXPECT_FALSE(d->Hard->RW());
      ComparaConCrudo(*d->Hard, Crudo);
      std::vector<uint8_t> b(512);
      try {
        d->Hard->EscribeSectores(0, 1, b);
        ADD_FAILURE() << "written";
      } catch (const EImagen& e) {
        EXPECT_STREQ(e.what(), "Imágen de sólo lectura");
      }
      ASSERT_EQ(d->Particiones.size(), 1u);
    }
    auto ls = apoyo::Ejecuta({"ls", img, "1:"});
    ASSERT_EQ(ls.Codigo, 0) << ls.Errores;
    EXPECT_NE(ls.Salida.find(" 1:texto.txt\n"), std::string::npos) << ls.Salida;
    EXPECT_NE(ls.Salida.find(" 1048576 "), std::string::npos) << ls.Salida;
  }
}

// Clusters and grains marked as zeros over data still in the file, subclusters of one
// cluster in all three states, data written into holes: qemu-io's writes on a converted
// image, compared with what qemu-img makes of it as a raw disk.
TEST_F(Contenedores, ZonasDeCerosYEscriturasDeQemuIo) {
  if (!apoyo::Existe("qemu-io")) GTEST_SKIP() << "qemu-io missing";
  const char* escrituras =
      " -c 'write -z 1M 4k' -c 'write -z 2M 128k' -c 'write -z -u 3M 64k'"
      " -c 'write -P 0xAB 40M 6k' -c 'write -P 0xCD 39000k 1k' ";
  int n = 0;
  for (const char* o : {"qcow2", "qcow2 -o extended_l2=on,cluster_size=128k",
                        "vmdk -o zeroed_grain=on", "vdi", "vhdx"}) {
    SCOPED_TRACE(o);
    const std::string img = Convierte(o, "z" + std::to_string(n++));
    const std::string f = std::string(o).substr(0, std::string(o).find(' '));
    auto s = Shell("qemu-io -f " + f + escrituras + Q(img) +
                   " >/dev/null && qemu-img convert -O raw " + Q(img) + " " + Q(img + ".raw"));
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    auto d = AbreImagen(img);
    ComparaConCrudo(*d->Hard, apoyo::LeeFichero(img + ".raw"));
  }
}

namespace {

void Parchea(const std::string& Ruta, const std::function<void(std::vector<uint8_t>&)>& F) {
  auto v = apoyo::LeeFichero(Ruta);
  F(v);
  apoyo::EscribeFichero(Ruta, v);
}

std::string Error(const std::string& Ruta) {
  try {
    AbreImagen(Ruta);
  } catch (const EModelo& e) {
    return e.what();
  }
  return "opened";
}

}  // namespace

TEST_F(Contenedores, LoQueNecesitaOtroFicheroSeRechazaDiciendoPorQue) {
  const std::string dir = C->Ruta() / "r", fuera = C->Ruta() / "fuera.raw";
  std::filesystem::create_directory(dir);
  apoyo::EscribeFichero(fuera, std::vector<uint8_t>(1 << 20, 0x55));
  std::filesystem::create_symlink("../fuera.raw", dir + "/enlace.raw");
  auto descriptor = [&](const std::string& Extento) {
    return "printf '# Disk DescriptorFile\\nversion=1\\nCID=12345678\\nparentCID=ffffffff\\n"
           "createType=\"monolithicFlat\"\\nRW 2048 FLAT \"" +
           Extento + "\" 0\\n' > x.img";
  };
  struct Caso {
    const char* Que;
    std::string Hacer;  // shell line, in the folder, that makes x.img
    std::function<void(std::vector<uint8_t>&)> Cambia;
    const char* Dice;
  } casos[] = {
      {"QCOW2 sobre un fichero base",
       "qemu-img create -q -f qcow2 base.qcow2 1M && "
       "qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 x.img",
       nullptr, "\"base.qcow2\""},
      {"QCOW2 cifrada",
       "qemu-img create -q -f qcow2 --object secret,id=s,data=abc "
       "-o encrypt.format=aes,encrypt.key-secret=s x.img 1M",
       nullptr, "cifrada"},
      {"QCOW versión 1", "qemu-img create -q -f qcow x.img 1M", nullptr, "versión 1"},
      {"VMDK con disco padre",
       "qemu-img create -q -f vmdk padre.vmdk 1M && "
       "qemu-img create -q -f vmdk -b padre.vmdk -F vmdk x.img",
       nullptr, "padre.vmdk\""},
      {"extento que sube de carpeta", descriptor("../fuera.raw"), nullptr, "fuera de la carpeta"},
      {"extento con ruta absoluta", descriptor(fuera), nullptr, "fuera de la carpeta"},
      {"extento por un enlace que sale", descriptor("enlace.raw"), nullptr, "fuera de la carpeta"},
      {"extento que no está", descriptor("no-esta.raw"), nullptr, "No se encuentra"},
      {"VDI diferencial", "qemu-img create -q -f vdi x.img 1M",
       [](auto& v) { lec::PonLe32(&v[76], 4); }, "diferencial"},
      {"VHDX con el registro por aplicar", "qemu-img create -q -f vhdx x.img 1M",
       [](auto& v) {
         for (size_t h : {64 << 10, 128 << 10}) {
           v[h + 48] = 1;  // a log GUID: its entries are still to be replayed
           lec::PonLe32(&v[h + 4], 0);
           lec::PonLe32(&v[h + 4], Crc32c(std::span(v).subspan(h, 4096)));
         }
       },
       "registro"},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Que);
    std::filesystem::remove(dir + "/x.img");
    auto s = Shell("cd " + Q(dir) + " && " + k.Hacer);
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    if (k.Cambia) Parchea(dir + "/x.img", k.Cambia);
    const std::string e = Error(dir + "/x.img");
    EXPECT_NE(e.find(k.Dice), std::string::npos) << e;
  }
  // The same descriptor with its extent beside it opens.
  Shell("cd " + Q(dir) + " && truncate -s 1M plano.raw && " + descriptor("plano.raw"));
  EXPECT_EQ(Error(dir + "/x.img"), "opened");
}

TEST_F(Contenedores, DatosDanadosSonUnErrorDeLaImagen) {
  struct Caso {
    const char* Opciones;
    std::function<void(std::vector<uint8_t>&)> Cambia;
  } casos[] = {
      // The compressed clusters and grains, from the middle of the file on, garbled.
      {"qcow2 -c",
       [](auto& v) {
         for (size_t i = v.size() / 2; i < v.size(); i += 7) v[i] ^= 0x5A;
       }},
      {"qcow2 -c -o compression_type=zstd",
       [](auto& v) {
         for (size_t i = v.size() / 2; i < v.size(); i += 7) v[i] ^= 0x5A;
       }},
      {"vmdk -o subformat=streamOptimized",
       [](auto& v) {
         for (size_t i = v.size() / 4; i < v.size() / 2; i += 7) v[i] ^= 0x5A;
       }},
      // Block tables that point past the end of the file.
      {"qcow2", [](auto& v) { v.resize(v.size() / 2); }},
      {"vdi", [](auto& v) { v.resize(v.size() / 2); }},
      {"vhdx", [](auto& v) { v.resize(v.size() - (1 << 20)); }},
  };
  int n = 0;
  for (auto& k : casos) {
    SCOPED_TRACE(k.Opciones);
    const std::string img = Convierte(k.Opciones, "d" + std::to_string(n++));
    Parchea(img, k.Cambia);
    bool fallo = false;
    try {
      auto d = AbreImagen(img);
      std::vector<uint8_t> b(1024 * 512);
      for (int64_t s = 0; s < d->Hard->NSects(); s += 1024)
        d->Hard->LeeSectores(s, int32_t(std::min<int64_t>(1024, d->Hard->NSects() - s)), b);
    } catch (const EImagen& e) {
      fallo = true;
    }
    EXPECT_TRUE(fallo);
  }
}

// Headers that claim huge disks, tables and blocks in files of a few sectors: opening
// and reading cost little, and what the file does not hold reads as zeros or fails.
TEST(ContenedoresHostiles, UnFicheroPequenoNoCuestaMucho) {
  struct Caso {
    const char* Que;
    std::vector<uint8_t> Datos;
  };
  std::vector<Caso> casos;
  {
    std::vector<uint8_t> v(4096, 0);
    std::memcpy(v.data(), "QFI\xFB", 4);
    lec::PonBe32(&v[4], 3);
    lec::PonBe32(&v[20], 21);          // 2 MiB clusters
    lec::PonBe32(&v[24], 0x00FFFFFF);  // a 2^56-byte disk
    lec::PonBe32(&v[36], 0xFFFFFFFF);  // L1 entries claimed
    lec::PonBe32(&v[44], 0);           // the L1 table at 0: the header itself
    lec::PonBe32(&v[100], 112);
    casos.push_back({"QCOW2", v});
    lec::PonBe32(&v[20], 9);    // clusters of 512 bytes
    lec::PonBe32(&v[44], 512);  // L1 at 512, its entry 0 an L2 table at the end of the
    lec::PonBe32(&v[512], 0x00FFFFFF), lec::PonBe32(&v[516], 0xFFFFFE00);  // address space
    casos.push_back({"QCOW2 con L2 fuera", v});
  }
  {
    std::vector<uint8_t> v(4096, 0);
    std::memcpy(v.data(), "KDMV", 4);
    lec::PonLe32(&v[4], 3);
    lec::PonLe32(&v[8], (1 << 16) | (1 << 17));  // compressed grains with markers
    lec::PonLe32(&v[12], 0xFFFFFFFF), lec::PonLe32(&v[16], 0x000FFFFF);  // 2^52 sectors
    lec::PonLe32(&v[20], 1 << 14);                                       // the largest grain
    lec::PonLe32(&v[44], 1 << 16);                                       // the largest grain tables
    lec::PonLe32(&v[56], 1);                                             // directory at sector 1
    lec::PonLe16(&v[77], 1);
    lec::PonLe32(&v[512], 2);                // table at sector 2...
    lec::PonLe32(&v[1024], 4);               // ...grain 0 at sector 4
    lec::PonLe32(&v[2048 + 8], 0xFFFFFFFF);  // a marker claiming 4 GiB
    casos.push_back({"VMDK", v});
  }
  {
    std::vector<uint8_t> v(4096, 0);
    lec::PonLe32(&v[64], 0xBEDA107F);
    lec::PonLe32(&v[68], 0x00010001);
    lec::PonLe32(&v[76], 1);
    lec::PonLe32(&v[340], 512);
    lec::PonLe32(&v[344], 0xFFFFFFFF);
    lec::PonLe32(&v[360], 512);
    lec::PonLe32(&v[368], 0xFFFFFFFF), lec::PonLe32(&v[372], 0x00FFFFFF);
    lec::PonLe32(&v[376], 1 << 28);
    lec::PonLe32(&v[380], 0xFFFFFFFF);
    lec::PonLe32(&v[384], 0xFFFFFFFF);
    lec::PonLe32(&v[512], 0xFFFFFFF0);
    casos.push_back({"VDI", v});
  }
  TEdicionTemporal ed(EdicionImg());
  for (auto& k : casos) {
    SCOPED_TRACE(k.Que);
    const auto t0 = std::chrono::steady_clock::now();
    try {
      auto d = AbreFlujo(std::make_unique<TMemoryStream>(k.Datos, "x.img"));
      EXPECT_NE(dynamic_cast<TIm_Disperso*>(d->Hard.get()), nullptr);
      std::vector<uint8_t> b(64 * 512);
      for (int64_t s : {int64_t(0), d->Hard->NSects() / 2, d->Hard->NSects() - 64}) try {
          d->Hard->LeeSectores(s, 64, b);
        } catch (const EImagen&) {
        }
    } catch (const EModelo&) {
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  }
}
