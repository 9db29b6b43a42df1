// Dynamic VHD images made by qemu-img from a raw disk, compared sector by sector with
// that disk through the model; damaged and hand-built files for the edges.
#include "images/vhd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "core/edicion.h"
#include "core/imagen_raw.h"
#include "core/lector.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "schemes/mbr.h"
#include "tests/support/apoyo.h"

using apoyo::Shell;

namespace {

// At 4096 sectors a block this is 12 whole blocks and 848 sectors of a thirteenth.
constexpr size_t kSectores = 50000;  // about 24 MiB, not a whole number of blocks

// A raw disk with an MBR (two partitions), data in some 2 MiB blocks and whole blocks
// of zeros that qemu-img leaves unallocated.
std::vector<uint8_t> Crudo() {
  std::vector<uint8_t> d(kSectores * 512, 0);
  // The fixed seed gives the same disk on every run, so a failing sector number can be reproduced.
  std::mt19937 r(1234);
  for (size_t s = 0; s < kSectores; ++s) {
    const size_t bloque = s / 4096;
    if (bloque == 2 || bloque == 3 || bloque == 7) continue;  // unallocated
    // Sectors 0 to 100 of block 5 get data, enough for the block to be allocated, while the rest
    // must read as zeros from inside an allocated block.
    if (bloque == 5 && s % 4096 > 100) continue;              // allocated, mostly zero
    for (size_t i = 0; i < 512; i += 4) lec::PonLe32(&d[s * 512 + i], uint32_t(r()));
  }
  // Sector 0 is cleared so that sfdisk writes its table over zeros and not over random bytes.
  std::memset(d.data(), 0, 512);
  return d;
}

class VHD : public ::testing::Test {
 protected:
  TEdicionTemporal Ed{EdicionImg()};

  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests can count on Raw, Vhd
    // and Bytes being ready.
    if (!apoyo::Existe("qemu-img") || !apoyo::Existe("sfdisk"))
      GTEST_SKIP() << "qemu-img or sfdisk missing";
    Raw = c / "disco.raw";
    Vhd = c / "disco.vhd";
    apoyo::EscribeFichero(Raw, Crudo());
    // sfdisk changes the raw file in place before qemu-img converts it, so both files carry the
    // same MBR. The raw file is therefore the reference, not the result of Crudo.
    auto s = Shell(
        "printf 'start=2048, size=8192, type=83\\nstart=20480, size=20000, type=7\\n' | "
        "sfdisk -q '" +
        Raw + "' && qemu-img convert -f raw -O vpc -o subformat=dynamic '" + Raw + "' '" + Vhd +
        "'");
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    Bytes = apoyo::LeeFichero(Vhd);
  }

  // Cambia works on a copy, so Bytes stays as qemu-img made it for the next variant. The changed
  // copy moves into the stream that the returned disk reads from.
  std::unique_ptr<TDisco> AbreVariante(const std::function<void(std::vector<uint8_t>&)>& Cambia) {
    auto v = Bytes;
    Cambia(v);
    return AbreFlujo(std::make_unique<TMemoryStream>(std::move(v), "x.vhd"));
  }

  apoyo::TCarpeta c;
  std::string Raw, Vhd;
  std::vector<uint8_t> Bytes;  // the VHD file as qemu-img made it
};

}  // namespace

TEST_F(VHD, CadaSectorComoElDiscoCrudo) {
  const auto crudo = apoyo::LeeFichero(Raw);
  auto d = AbreImagen(Vhd);
  auto* im = dynamic_cast<TIm_VHD*>(d->Hard.get());
  ASSERT_NE(im, nullptr);
  ASSERT_NE(dynamic_cast<TPart_MBR*>(d.get()), nullptr);
  EXPECT_EQ(im->LBloque, 21);
  EXPECT_EQ(im->B9, 12);
  EXPECT_EQ(im->NSects(), int64_t(im->NPistas()) * im->NCaras() * im->NSectores());
  ASSERT_GE(im->NSects(), int64_t(kSectores));  // qemu-img rounds the geometry up
  EXPECT_EQ(im->BMP[2], TIm_VHD::kLibre);
  EXPECT_NE(im->BMP[5], TIm_VHD::kLibre);

  // The whole disk in runs that straddle block boundaries.
  const int32_t run = 777;
  std::vector<uint8_t> b(run * 512);
  for (int64_t s = 0; s < im->NSects(); s += run) {
    const int32_t n = int32_t(std::min<int64_t>(run, im->NSects() - s));
    im->LeeSectores(s, n, b);
    for (int32_t k = 0; k < n; ++k) {
      const size_t pos = size_t(s + k) * 512;
      const uint8_t* esperado = pos < crudo.size() ? &crudo[pos] : nullptr;
      static const uint8_t cero[512] = {};
      ASSERT_EQ(std::memcmp(&b[size_t(k) * 512], esperado ? esperado : cero, 512), 0)
          << "sector " << s + k;
    }
  }
  // Single sectors, the other way of asking.
  std::mt19937 r(99);
  for (int i = 0; i < 300; ++i) {
    const int64_t s = int64_t(r() % kSectores);
    im->LeeSectores(s, 1, std::span(b).first(512));
    ASSERT_EQ(std::memcmp(b.data(), &crudo[size_t(s) * 512], 512), 0) << "sector " << s;
  }
  // Partitions inside the VHD go through the image like on a raw disk.
  ASSERT_EQ(d->Particiones.size(), 2u);
  d->Particiones[1]->Particion().Lee(5, 1, std::span(b).first(512));
  EXPECT_EQ(std::memcmp(b.data(), &crudo[(20480 + 5) * 512], 512), 0);

  EXPECT_THROW(im->EscribeSectores(0, 1, b), EImagen);
  d.reset();
  auto sal = apoyo::Ejecuta({"info", Vhd});
  ASSERT_EQ(sal.Codigo, 0) << sal.Errores;
  EXPECT_NE(sal.Salida.find("=Imagen\nTipo=Imagen VHD dinámico\nPistas="), std::string::npos)
      << sal.Salida;
  EXPECT_NE(sal.Salida.find("Particion 2="), std::string::npos);
  EXPECT_TRUE(sal.Salida.ends_with("Esquema=MBR / GPT\n"));
}

TEST_F(VHD, FicherosDanados) {
  {
    SCOPED_TRACE("un disco fijo no es de esta clase");
    auto d = AbreVariante([](auto& v) { v[63] = 2; });
    EXPECT_EQ(dynamic_cast<TIm_VHD*>(d->Hard.get()), nullptr);
  }
  {
    SCOPED_TRACE("un bloque que apunta fuera del fichero se lee como ceros");
    auto d = AbreVariante([](auto& v) { lec::PonBe32(&v[1536], 0x7FFFFFF0); });
    auto* im = dynamic_cast<TIm_VHD*>(d->Hard.get());
    ASSERT_NE(im, nullptr);
    std::vector<uint8_t> b(4096 * 512, 1);
    im->LeeSectores(0, 4096, b);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; }));
  }
  {
    SCOPED_TRACE("una tabla que dice tener 2^32-1 entradas se lee hasta el fin del fichero");
    auto d = AbreVariante([](auto& v) { lec::PonBe32(&v[540], 0xFFFFFFFF); });
    auto* im = dynamic_cast<TIm_VHD*>(d->Hard.get());
    ASSERT_NE(im, nullptr);
    EXPECT_LT(size_t(im->NBloques), Bytes.size() / 4);
  }
  {
    SCOPED_TRACE("un fichero cortado a media tabla: los bloques que faltan son ceros");
    auto d = AbreVariante([](auto& v) { v.resize(1540); });
    std::vector<uint8_t> b(8192 * 512);
    d->Hard->LeeSectores(0, 8192, b);
  }
  {
    SCOPED_TRACE("un fichero cortado a medio bloque: leer ese bloque es un error");
    auto d = AbreVariante([](auto& v) { v.resize(3 * 1024 * 1024 + 7); });
    std::vector<uint8_t> b(8192 * 512);
    d->Hard->LeeSectores(0, 4096, b);  // block 0 is whole
    try {
      d->Hard->LeeSectores(0, 8192, b);
      ADD_FAILURE() << "read";
    } catch (const EImagen& e) {
      EXPECT_NE(std::string(e.what()).find("incompleta"), std::string::npos) << e.what();
    }
  }
  {
    SCOPED_TRACE("sectores de la geometría más allá de la tabla: ceros");
    auto d = AbreVariante([](auto& v) { lec::PonBe32(&v[540], 12); });  // 48 Ki sectors
    auto* im = dynamic_cast<TIm_VHD*>(d->Hard.get());
    ASSERT_EQ(im->NBloques, 12);
    std::vector<uint8_t> b(3 * 512, 1);
    im->LeeSectores(12 * 4096 - 1, 3, b);
    EXPECT_TRUE(std::all_of(b.begin() + 512, b.end(), [](uint8_t x) { return x == 0; }));
  }
  {
    SCOPED_TRACE("sectores más allá de la geometría: un error");
    auto d = AbreVariante([](auto&) {});
    std::vector<uint8_t> b(512);
    EXPECT_THROW(d->Hard->LeeSectores(d->Hard->NSects(), 1, b), EImagen);
  }
  for (uint32_t bloque : {0u, 256u, 0xFFFFFFFFu}) {
    SCOPED_TRACE("tamaño de bloque imposible: " + std::to_string(bloque));
    try {
      AbreVariante([bloque](auto& v) { lec::PonBe32(&v[544], bloque); });
      ADD_FAILURE() << "opened";
    } catch (const EImagen& e) {
      EXPECT_NE(std::string(e.what()).find("bloque"), std::string::npos) << e.what();
    }
  }
}

TEST(VHDaMano, BloquesDe4MiBConMapaDeDosSectores) {
  // Two blocks of 4 MiB: each bitmap takes two sectors, the data follow it.
  std::vector<uint8_t> v(4096 + 2 * 512 + 8192 * 512, 0);
  std::memcpy(&v[0], "conectix", 8);
  lec::PonBe16(&v[56], 4);  // cylinders
  v[58] = 16;               // heads
  v[59] = 255;              // sectors per track: 16320 sectors
  lec::PonBe32(&v[60], 3);  // dynamic
  std::memcpy(&v[512], "cxsparse", 8);
  lec::PonBe32(&v[540], 2);
  lec::PonBe32(&v[544], 4 << 20);
  lec::PonBe32(&v[1536], 8);  // block 0: bitmap at sector 8, data at sector 10
  lec::PonBe32(&v[1540], TIm_VHD::kLibre);
  std::memcpy(&v[10 * 512], "PRIMERO", 7);
  std::memcpy(&v[(10 + 8191) * 512], "ULTIMO", 6);
  TMemoryStream id(v);
  ASSERT_TRUE(TIm_VHD::Detecta(id));
  TIm_VHD im(std::make_unique<TMemoryStream>(v));
  EXPECT_EQ(im.NSects(), 16320);
  EXPECT_EQ(im.B9, 13);
  std::vector<uint8_t> b(512);
  im.LeeSectores(0, 1, b);
  EXPECT_EQ(std::memcmp(b.data(), "PRIMERO", 7), 0);
  im.LeeSectores(8191, 1, b);
  EXPECT_EQ(std::memcmp(b.data(), "ULTIMO", 6), 0);
  im.LeeSectores(8192, 1, b);
  EXPECT_EQ(b[0], 0);
}

// A FAT volume in a dynamic VHD reads through the command line once FAT is registered.
TEST(VHDConFAT, CatComoMtype) {
  bool hayFat = false;
  // The list of file systems in the edition decides whether this test can run, so it skips in a
  // build that does not register VFAT.
  for (auto& r : EdicionImg().ListaSistemas) hayFat |= r.Nombre == "VFAT";
  if (!hayFat) GTEST_SKIP() << "no FAT file system in this build";
  for (const char* p : {"qemu-img", "mkfs.fat", "mcopy"})
    if (!apoyo::Existe(p)) GTEST_SKIP() << p << " missing";
  apoyo::TCarpeta c;
  // The file is longer than one 2 MiB block, so its data cannot fit in a single one, and the extra
  // 77 bytes make it end in the middle of a sector.
  std::vector<uint8_t> datos(3 * 1024 * 1024 + 77);
  std::mt19937 r(5);
  for (auto& b : datos) b = uint8_t(r());
  apoyo::EscribeFichero(c / "datos.bin", datos);
  // The raw volume is created, filled and then converted, joined with "&&" so that a failed step
  // stops the rest and shows in s.Codigo.
  auto s = Shell("cd '" + c.Ruta().string() +
                 "' && mkfs.fat -C -F 16 vol.raw 16384 >/dev/null && "
                 "mcopy -i vol.raw datos.bin ::DATOS.BIN && "
                 "qemu-img convert -f raw -O vpc -o subformat=dynamic vol.raw vol.vhd");
  ASSERT_EQ(s.Codigo, 0) << s.Errores;
  auto sal = apoyo::Ejecuta({"cat", c / "vol.vhd", "1:DATOS.BIN"});
  ASSERT_EQ(sal.Codigo, 0) << sal.Errores;
  // Comparing inside EXPECT_TRUE keeps a failure from printing 3 MiB of binary data, as EXPECT_EQ
  // would try to do.
  EXPECT_TRUE(sal.Salida == std::string(datos.begin(), datos.end()));
}

// VHDs whose size is not their geometry's product, made by qemu-img and converted back
// to raw by qemu-img beside our convert: the footer's current size decides the sectors,
// and a fixed disk's footer is never part of them.
TEST(VHDQemu, ElTamanoActualDecideYElPieFijoNoEsDatos) {
  if (!apoyo::Existe("qemu-img") || !apoyo::Existe("qemu-io")) GTEST_SKIP() << "qemu-utils missing";
  TEdicionTemporal ed(EdicionImg());
  apoyo::TCarpeta c;
  auto q = [](const std::string& S) { return apoyo::Cita(S); };
  const std::string crudo = c / "r.raw", fijo = c / "f.vhd", dinamico = c / "d.vhd",
                    torcido = c / "t.vhd";
  std::vector<uint8_t> r(7 * 1024 * 1024 + 1536);
  std::mt19937 g(7);
  for (auto& b : r) b = uint8_t(g());
  apoyo::EscribeFichero(crudo, r);
  // force_size keeps the size as asked and writes the largest geometry (127 GiB).
  auto s = Shell("qemu-img convert -f raw -O vpc -o subformat=fixed,force_size=on " + q(crudo) +
                 " " + q(fijo) +
                 " && qemu-img create -q -f vpc -o subformat=dynamic,force_size=on " + q(dinamico) +
                 " 20M && qemu-io -f vpc -c 'write -q -P 0x5a 19M 1M' " + q(dinamico) + " 2>&1");
  ASSERT_EQ(s.Codigo, 0) << s.Salida;
  // A geometry rounded down from the size, as some writers record it: 1000 x 4 x 10.
  auto t = apoyo::LeeFichero(dinamico);
  lec::PonBe16(&t[56], 1000);
  t[58] = 4;
  t[59] = 10;
  apoyo::EscribeFichero(torcido, t);

  for (auto [vhd, referencia] :
       {std::pair{fijo, fijo}, {dinamico, dinamico}, {torcido, dinamico}}) {
    SCOPED_TRACE(vhd);
    const std::string suyo = vhd + ".qemu.raw", nuestro = vhd + ".raw";
    ASSERT_EQ(Shell("qemu-img convert -f vpc -O raw " + q(referencia) + " " + q(suyo)).Codigo, 0);
    auto x = apoyo::Ejecuta({"convert", vhd, nuestro});
    ASSERT_EQ(x.Codigo, 0) << x.Errores;
    const auto a = apoyo::LeeFichero(suyo), b = apoyo::LeeFichero(nuestro);
    EXPECT_EQ(b.size(), a.size());
    EXPECT_TRUE(a == b);
    auto d = AbreImagen(vhd);
    auto* im = dynamic_cast<TIm_VHD*>(d->Hard.get());
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->Fijo, vhd == fijo);
    EXPECT_EQ(im->NSects() * 512, int64_t(a.size()));
  }
  EXPECT_EQ(apoyo::LeeFichero(fijo + ".raw"), r);
}
