// The MBR/GPT scheme against disks partitioned by sfdisk and sgdisk, and damaged tables
// built byte by byte.
#include "schemes/mbr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>

#include "core/disco_no.h"
#include "core/edicion.h"
#include "core/imagen_raw.h"
#include "core/lector.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "tests/schemes/mbr_falso.h"
#include "tests/support/apoyo.h"
#include "tests/support/imagen_prueba.h"

using apoyo::Ejecuta;
using apoyo::Shell;

namespace {

struct TParte {
  int64_t Inicio;
  std::string Tipo;
};

int64_t LBA0(const TSistema& S) { return SectorInicial(S); }

std::vector<int64_t> Inicios(const TDisco& D) {
  std::vector<int64_t> r;
  for (auto& p : D.Particiones) r.push_back(LBA0(*p));
  return r;
}

// The partitions as sfdisk --json lists them (primaries, then logicals in chain order).
std::vector<TParte> SegunSfdisk(const std::string& Img) {
  auto s = Shell("sfdisk --json '" + Img + "'");
  EXPECT_EQ(s.Codigo, 0) << s.Errores;
  std::vector<TParte> r;
  // The [^}]* between the two keys cannot cross a closing brace, so a start is paired with the
  // type of the same partition object.
  std::regex re("\"start\":\\s*(\\d+),[^}]*\"type\":\\s*\"(\\w+)\"");
  for (std::sregex_iterator it(s.Salida.begin(), s.Salida.end(), re), fin; it != fin; ++it)
    r.push_back({std::stoll((*it)[1]), (*it)[2]});
  return r;
}

// The partitions as sgdisk -p lists them, in entry order.
std::vector<int64_t> SegunSgdisk(const std::string& Img) {
  auto s = Shell("sgdisk -p '" + Img + "'");
  EXPECT_EQ(s.Codigo, 0) << s.Errores;
  std::vector<int64_t> r;
  // Matches lines that open with three numbers (entry, first and last sector) and captures the
  // second. Headings and the disk summary do not have that shape and are passed over.
  std::regex re("^\\s*\\d+\\s+(\\d+)\\s+\\d+\\s");
  std::istringstream in(s.Salida);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, re)) r.push_back(std::stoll(m[1]));
  }
  return r;
}

// Writes a marker into the first sector of every partition, so reads through the scheme
// show which sector they reached.
void Marca(const std::string& Img, const std::vector<int64_t>& Inicios) {
  // Loads and rewrites the whole file, so the image must not be open in a scheme meanwhile. The
  // starts must lie inside the image, as the copy below is not bounds-checked.
  auto d = apoyo::LeeFichero(Img);
  for (int64_t s : Inicios) {
    const std::string m = "PART@" + std::to_string(s);
    std::memcpy(d.data() + s * 512 + 100, m.data(), m.size());
  }
  apoyo::EscribeFichero(Img, d);
}

void CompruebaMarcas(TDisco& D) {
  for (auto& p : D.Particiones) {
    std::vector<uint8_t> b(512);
    p->Particion().Lee(0, 1, b);
    const std::string m = "PART@" + std::to_string(LBA0(*p));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()) + 100, m.size()), m);
  }
}

bool Necesita(const char* Prog) { return apoyo::Existe(Prog); }

// ---------------------------------------------------------------- images in memory

struct TMbr {
  std::vector<uint8_t> D;
  explicit TMbr(size_t Sectores) : D(Sectores * 512, 0) { Firma(0); }
  void Firma(size_t Sector) { lec::PonLe16(&D[Sector * 512 + 510], 0xAA55); }
  // Writes entry i, 0 to 3, of the table in Sector, which may also be an EBR. It adds no
  // signature: the constructor signs sector 0 alone, and the chain tests expect unsigned EBRs to
  // be followed.
  void Entrada(size_t Sector, int i, uint8_t Tipo, uint32_t Inicio, uint8_t Arranque = 0) {
    uint8_t* e = &D[Sector * 512 + 446 + 16 * i];
    e[0] = Arranque;
    e[4] = Tipo;
    lec::PonLe32(e + 8, Inicio);
    // A length of one sector keeps the hand-made partitions from overlapping. Extended entries get
    // it too, yet their logical drives further on are expected, so the walk does not take that
    // length as a limit.
    lec::PonLe32(e + 12, 1);
  }
  // Goes through detection, so a table that the scheme rejects comes back as some other class of
  // disk and not as an error.
  std::unique_ptr<TDisco> Abre() {
    return AbreFlujo(std::make_unique<TMemoryStream>(D, "disco.img"));
  }
};

class MBR : public ::testing::Test {
 protected:
  // Held by the fixture so that the edition is in place before the test body opens a disk.
  TEdicionTemporal Ed{EdicionImg()};
};

}  // namespace

// ---------------------------------------------------------------- peer-made disks

TEST_F(MBR, PrimariasYLogicasComoSfdisk) {
  if (!Necesita("sfdisk")) GTEST_SKIP() << "sfdisk missing";
  apoyo::TCarpeta c;
  const std::string img = c / "disco.img";
  Shell("truncate -s 64M '" + img + "'");
  // Two primaries, an extended partition, a fourth primary after it, and three logical
  // drives in the extended partition.
  auto s = Shell(
      "printf 'label: dos\\nstart=2048, size=8192, type=6\\n"
      "start=10240, size=8192, type=83, bootable\\nstart=18432, size=90000, type=f\\n"
      "start=110000, size=2048, type=e\\n"
      "size=4096, type=c\\nsize=4096, type=7\\nsize=4096, type=83\\n' | "
      "sfdisk -q '" +
      img + "'");
  ASSERT_EQ(s.Codigo, 0) << s.Errores;

  std::vector<int64_t> esperado;
  std::vector<TParte> partes = SegunSfdisk(img);
  // sfdisk lists by partition number: primaries 1-4, then logicals 5... in chain order.
  for (auto& p : partes)
    if (p.Tipo != "5" && p.Tipo != "f") esperado.push_back(p.Inicio);
  ASSERT_EQ(esperado.size(), 6u);
  Marca(img, esperado);

  auto d = AbreImagen(img);
  ASSERT_NE(dynamic_cast<TPart_MBR*>(d.get()), nullptr);
  EXPECT_EQ(Inicios(*d), esperado);
  CompruebaMarcas(*d);
  EXPECT_EQ(d->Numeros(), "1, 2, 4, 5, 6, 7");
  EXPECT_EQ(d->ParticionNumero(3), nullptr);
  d.reset();  // the image is locked against other writers while it is open

  auto r = Ejecuta({"info", img});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  // Numbered as sfdisk numbers them: primaries by slot (3 is the extended one, not
  // shown), logical drives from 5 in chain order.
  for (const char* n : {"Particion 1=", "Particion 2=", "Particion 4=", "Particion 5=",
                        "Particion 6=", "Particion 7=\nSistema=Nulo\n"})
    EXPECT_NE(r.Salida.find(n), std::string::npos) << n << r.Salida;
  EXPECT_EQ(r.Salida.find("Particion 3="), std::string::npos);

  EXPECT_TRUE(r.Salida.ends_with("=Sistema\nEsquema=MBR / GPT\n")) << r.Salida;
  // Partitions without any file system: "not understood", not "empty".
  EXPECT_EQ(Ejecuta({"ls", "-R", img}).Codigo, 1);
}

TEST_F(MBR, GPTComoSgdisk) {
  if (!Necesita("sgdisk")) GTEST_SKIP() << "sgdisk missing";
  apoyo::TCarpeta c;
  struct Caso {
    const char* Nombre;
    const char* Opciones;
  } casos[] = {
      // The usual layout, with the last of the 128 entries used.
      {"usual", "-n 1:2048:+4M -t 1:0700 -n 2:0:+4M -t 2:8300 -n 128:0:+2M -n 5:0:+1M"},
      // The entry array moved away from sector 2: the header says where it is.
      {"movida", "-j 128 -n 1:2048:+4M -n 3:0:+2M"},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Nombre);
    const std::string img = c / (std::string(k.Nombre) + ".img");
    Shell("truncate -s 32M '" + img + "'");
    auto s = Shell(std::string("sgdisk -o ") + k.Opciones + " '" + img + "'");
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    // In the first layout entry 5 is created after 128, but sorting by number gives 1, 2, 5, 128,
    // the order expected of the scheme.
    auto esperado = SegunSgdisk(img);
    ASSERT_FALSE(esperado.empty());
    Marca(img, esperado);

    auto d = AbreImagen(img);
    ASSERT_NE(dynamic_cast<TPart_MBR*>(d.get()), nullptr);
    // sgdisk -p lists by number; the scheme goes in entry order, which is the same.
    EXPECT_EQ(Inicios(*d), esperado);
    CompruebaMarcas(*d);
  }
}

// Partitions carrying a FAT volume show its files once a FAT file system is registered.
TEST_F(MBR, SistemasDeFicherosPorElRegistro) {
  bool hayFat = false;
  for (auto& r : Edicion().ListaSistemas) hayFat |= r.Nombre == "VFAT";
  if (!hayFat) GTEST_SKIP() << "no FAT file system in this build";
  if (!Necesita("sgdisk") || !Necesita("sfdisk") || !Necesita("mkfs.fat") || !Necesita("mcopy"))
    GTEST_SKIP() << "peer tools missing";
  apoyo::TCarpeta c;
  const std::string uno = c / "uno.txt";
  apoyo::EscribeFichero(uno, {'h', 'o', 'l', 'a'});
  for (const char* tabla : {"mbr", "gpt"}) {
    SCOPED_TRACE(tabla);
    const std::string img = c / (std::string(tabla) + ".img");
    Shell("truncate -s 32M '" + img + "'");
    std::string crea =
        std::string(tabla) == "gpt"
            ? "sgdisk -o -n 1:2048:+8M -t 1:0700 -n 2:0:+8M -t 2:0700 '" + img + "' >/dev/null"
            : "printf 'start=2048, size=16384, type=5\\nsize=8192, type=6\\n' | sfdisk -q '" + img +
                  "'";
    ASSERT_EQ(Shell(crea).Codigo, 0);
    std::vector<int64_t> inicios = Inicios(*AbreImagen(img));
    for (int64_t l : inicios) {
      auto f = Shell("mkfs.fat --offset " + std::to_string(l) + " -n TEST '" + img +
                     "' 4096 >/dev/null 2>&1 && mcopy -i '" + img + "@@" + std::to_string(l * 512) +
                     "' '" + uno + "' ::UNO.TXT");
      ASSERT_EQ(f.Codigo, 0) << f.Errores;
    }
    auto r = Ejecuta({"ls", "-R", img});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    // GPT entries 1 and 2; the MBR's one primary after the (empty) extended one is 2.
    const std::vector<int> numeros =
        std::string(tabla) == "gpt" ? std::vector<int>{1, 2} : std::vector<int>{2};
    for (int n : numeros)
      EXPECT_NE(r.Salida.find(std::to_string(n) + ":UNO.TXT"), std::string::npos) << r.Salida;
  }
}

// ---------------------------------------------------------------- tables by hand

TEST_F(MBR, NumerosComoLosDeLaTablaEnCadaOrden) {
  if (!Necesita("sfdisk") || !Necesita("mkfs.fat") || !Necesita("mcopy"))
    GTEST_SKIP() << "sfdisk or mtools missing";
  // FAT volumes in slots 1 and 3 and slot 2 empty: partition 3 is the one in slot 3,
  // as fdisk, lsblk and mtools' @@ offsets name it, in every command.
  apoyo::TCarpeta c;
  const std::string img = c / "gap.img", uno = c / "uno.txt", tres = c / "tres.txt";
  apoyo::EscribeFichero(uno, {'1'});
  apoyo::EscribeFichero(tres, {'3'});
  ASSERT_EQ(
      Shell("truncate -s 16M '" + img +
            "' && printf 'label: dos\\n1: start=2048, "
            "size=8192, type=6\\n3: start=10240, size=8192, type=6\\n4: start=18432, size=8192, "
            "type=da\\n' | sfdisk -q '" +
            img + "' && mkfs.fat --offset 2048 '" + img + "' 4096 >/dev/null && " +
            "mkfs.fat --offset 10240 '" + img + "' 4096 >/dev/null && " +
            "MTOOLS_SKIP_CHECK=1 mcopy -i '" + img + "@@1048576' '" + uno + "' ::UNO.TXT && " +
            "MTOOLS_SKIP_CHECK=1 mcopy -i '" + img + "@@5242880' '" + tres + "' ::TRES.TXT")
          .Codigo,
      0);
  EXPECT_EQ(Ejecuta({"cat", img, "3:TRES.TXT"}).Salida, "3");
  EXPECT_EQ(Ejecuta({"cat", img, "1:UNO.TXT"}).Salida, "1");
  auto r = Ejecuta({"ls", img, "2"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Errores.find("no partition 2 (the disc has partitions 1, 3, 4)"), std::string::npos)
      << r.Errores;
  // A partition whose file system is not recognised lists nothing and says so.
  r = Ejecuta({"ls", img, "4"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_EQ(r.Salida, "");
  EXPECT_NE(r.Errores.find("partition 4: no file system recognised"), std::string::npos)
      << r.Errores;
  r = Ejecuta({"info", "--json", img});
  EXPECT_NE(r.Salida.find("\"number\": 3,\n      \"position\": 2"), std::string::npos) << r.Salida;
  EXPECT_EQ(Ejecuta({"check", img + ":3"}).Codigo, 0);
  EXPECT_EQ(Ejecuta({"check", img + ":2"}).Codigo, 1);
  EXPECT_EQ(Ejecuta({"check", img + ":0"}).Codigo, 2);
}

TEST_F(MBR, Deteccion) {
  struct Caso {
    const char* Que;
    uint8_t Tipo0, Tipo1, Arranque;
    bool Firma, Detectado;
  } casos[] = {
      {"FAT primera", 0x06, 0x00, 0x80, true, true},
      {"primera vacía y FAT segunda", 0x00, 0x06, 0x00, true, false},
      {"indicador de arranque raro", 0x06, 0x00, 0x12, true, false},
      {"sin 0xAA55", 0x06, 0x00, 0x00, false, false},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Que);
    TMbr m(64);
    m.Entrada(0, 0, k.Tipo0, 8, k.Arranque);
    m.Entrada(0, 1, k.Tipo1, 20);
    if (!k.Firma) m.D[510] = 0;
    auto d = m.Abre();
    EXPECT_EQ(dynamic_cast<TPart_MBR*>(d.get()) != nullptr, k.Detectado);
  }
  // The table is in the first 512 bytes whatever sectors the image has: a hybrid CD
  // image of 2048-byte blocks holds one.
  TMbr m(64);
  m.Entrada(0, 0, 0x06, 8);
  TIm_Prueba im(std::make_unique<TMemoryStream>(m.D, "x.img"));
  im.PonLSector(11);
  EXPECT_TRUE(TPart_MBR::Detecta(im));
}

// xorriso's hybrid image: the ISO tree from byte 0 and an EFI FAT volume appended after
// it, both listed and readable as fdisk numbers them.
TEST_F(MBR, ImagenHibridaDeXorrisoConParticionEFI) {
  if (!Necesita("xorriso") || !Necesita("mkfs.fat") || !Necesita("mcopy"))
    GTEST_SKIP() << "xorriso or mtools missing";
  apoyo::TCarpeta c;
  ASSERT_EQ(Shell("cd '" + c.Ruta().string() +
                  "' && mkdir d && echo hola > d/a.txt && truncate -s 2M efi.img && "
                  "mkfs.fat efi.img >/dev/null && echo efi > e.txt && MTOOLS_SKIP_CHECK=1 mcopy "
                  "-i efi.img e.txt ::E.TXT && xorriso -as mkisofs -o h.iso -R -J "
                  "-append_partition 2 0xef efi.img d 2>/dev/null")
                .Codigo,
            0);
  const std::string img = c / "h.iso";
  auto r = Ejecuta({"ls", "-R", img});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_NE(r.Salida.find("1:a.txt"), std::string::npos) << r.Salida;
  EXPECT_NE(r.Salida.find("2:E.TXT"), std::string::npos) << r.Salida;
  EXPECT_EQ(Ejecuta({"cat", img, "2:E.TXT"}).Salida, "efi\n");
  EXPECT_EQ(Ejecuta({"cat", img, "1:a.txt"}).Salida, "hola\n");
}

TEST_F(MBR, CasosDeLaTabla) {
  {
    SCOPED_TRACE("0xEE sin GPT detrás: un MBR normal con una partición nula");
    TMbr m(64);
    m.Entrada(0, 0, 0xEE, 1);
    auto d = m.Abre();
    ASSERT_NE(dynamic_cast<TPart_MBR*>(d.get()), nullptr);
    EXPECT_EQ(Inicios(*d), std::vector<int64_t>{1});
    EXPECT_NE(dynamic_cast<TSis_No*>(d->Particiones[0].get()), nullptr);
  }
  {
    SCOPED_TRACE("sólo una extendida vacía: una partición nula para todo el disco");
    TMbr m(64);
    m.Entrada(0, 0, 0x05, 10);
    auto d = m.Abre();
    ASSERT_EQ(d->Particiones.size(), 1u);
    EXPECT_TRUE(d->Particiones[0]->Particion().Entero());
  }
  {
    SCOPED_TRACE("varias extendidas: vale la última");
    TMbr m(64);
    m.Entrada(0, 0, 0x05, 10);
    m.Entrada(0, 1, 0x0F, 30);
    m.Entrada(10, 0, 0x83, 1);
    m.Entrada(30, 0, 0x83, 2);
    auto d = m.Abre();
    EXPECT_EQ(Inicios(*d), std::vector<int64_t>{32});
  }
  {
    SCOPED_TRACE("una extendida dentro de un EBR no se sigue");
    TMbr m(64);
    m.Entrada(0, 0, 0x05, 10);
    m.Entrada(10, 0, 0x05, 5);
    m.Entrada(15, 0, 0x83, 1);
    auto d = m.Abre();
    ASSERT_EQ(d->Particiones.size(), 1u);
    EXPECT_TRUE(d->Particiones[0]->Particion().Entero());
  }
}

TEST_F(MBR, CadenaExtendidaQueVuelve) {
  struct Caso {
    const char* Que;
    std::vector<std::pair<size_t, uint32_t>> Ebrs;  // EBR sector, next EBR (rel. to 10)
    std::vector<int64_t> Esperado;
  } casos[] = {
      {"sobre sí misma", {{10, 0}}, {1, 11}},
      {"entre dos", {{10, 20}, {30, 0}}, {1, 11, 31}},
      {"a la segunda", {{10, 20}, {30, 40}, {50, 20}}, {1, 11, 31, 51}},
  };
  for (auto& k : casos) {
    SCOPED_TRACE(k.Que);
    TMbr m(64);
    m.Entrada(0, 0, 0x83, 1);
    m.Entrada(0, 1, 0x05, 10);
    for (auto [s, sig] : k.Ebrs) {
      // The two entries count from different places. The drive is relative to its own EBR, so the
      // one at 30 gives 31; the link is relative to the extended partition, so 20 means sector 30.
      m.Entrada(s, 0, 0x83, 1);
      // A link of 0 is sector 10 again and not the end of the chain. In the last case 10, 30 and
      // 50 lead back to 30, and the walk must stop there with each drive listed once.
      m.Entrada(s, 1, 0x05, sig);
    }
    auto d = m.Abre();
    EXPECT_EQ(Inicios(*d), k.Esperado);
  }
}

TEST_F(MBR, TablaGPTFueraDelDisco) {
  auto gpt = [](size_t Sectores, uint64_t LBA, uint32_t Cuantas) {
    TMbr m(Sectores);
    m.Entrada(0, 0, 0xEE, 1);
    std::memcpy(&m.D[512], "EFI PART", 8);
    uint8_t* h = &m.D[512];
    for (int i = 0; i < 8; ++i) h[72 + i] = uint8_t(LBA >> (8 * i));
    lec::PonLe32(h + 80, Cuantas);
    lec::PonLe32(h + 84, 128);
    return m;
  };
  auto entrada = [](TMbr& m, size_t i, uint64_t Inicio) {
    uint8_t* e = &m.D[2 * 512 + i * 128];
    e[0] = 0xAF;  // any non-zero type GUID
    for (int b = 0; b < 8; ++b) e[32 + b] = uint8_t(Inicio >> (8 * b));
  };
  {
    SCOPED_TRACE("toda la tabla fuera: una partición nula que lo dice");
    TMbr m = gpt(40, 1000, 128);
    auto d = m.Abre();
    ASSERT_EQ(d->Particiones.size(), 1u);
    auto* no = dynamic_cast<TSis_No*>(d->Particiones[0].get());
    ASSERT_NE(no, nullptr);
    EXPECT_NE(no->Error().find("fuera del disco"), std::string::npos) << no->Error();
  }
  {
    SCOPED_TRACE("la tabla sale del disco: las entradas que caben");
    TMbr m = gpt(20, 2, 128);  // 18 sectors hold 72 of the 128 entries
    entrada(m, 0, 5);
    entrada(m, 71, 7);
    auto d = m.Abre();
    EXPECT_EQ(Inicios(*d), (std::vector<int64_t>{5, 7}));
  }
  {
    SCOPED_TRACE("una partición que empieza donde ningún disco llega");
    TMbr m = gpt(64, 2, 128);
    entrada(m, 0, uint64_t(1) << 62);
    auto d = m.Abre();
    ASSERT_EQ(d->Particiones.size(), 1u);
    std::vector<uint8_t> b(512);
    EXPECT_THROW(d->Particiones[0]->Particion().Lee(0, 1, b), EDisco);
  }
  {
    SCOPED_TRACE("una cuenta de entradas enorme no reserva memoria por ella");
    TMbr m = gpt(64, 2, 0xFFFFFFFF);
    entrada(m, 3, 40);
    auto d = m.Abre();
    EXPECT_EQ(Inicios(*d), std::vector<int64_t>{40});
  }
}

TEST_F(MBR, PasaASectoresDe512) {
  // A disk read with 2048-byte sectors: the scheme counts 512-byte sectors.
  TMbr m(256);
  m.Entrada(0, 0, 0x83, 100);
  std::memcpy(&m.D[100 * 512], "AQUI", 4);
  auto im = std::make_unique<TIm_Prueba>(std::make_unique<TMemoryStream>(m.D, "x.iso"));
  im->PonLSector(11);
  im->PonNSects(64);
  TPart_MBR d(std::move(im));
  // The image keeps its sectors; the scheme's volumes count 512-byte ones.
  EXPECT_EQ(d.Hard->LSector(), 11);
  EXPECT_EQ(d.Particiones[0]->Particion().LSector(), 9);
  ASSERT_EQ(Inicios(d), std::vector<int64_t>{100});
  std::vector<uint8_t> b(512);
  d.Particiones[0]->Particion().Lee(0, 1, b);
  EXPECT_EQ(std::memcmp(b.data(), "AQUI", 4), 0);
}

TEST(MBRClases, PorTipoDirectamenteYGPTPorElRegistro) {
  const TEdicion ed = EdicionConFalso("TSis_NTFS");
  TEdicionTemporal g(ed);
  auto firma = [](TMbr& m, size_t Sector, const char* Texto) {
    std::memcpy(&m.D[Sector * 512], Texto, std::strlen(Texto));
  };
  {
    SCOPED_TRACE("MBR");
    TMbr m(64);
    m.Entrada(0, 0, 0x07, 10);  // NTFS type: NTFS directly (not the stand-in registered first)
    m.Entrada(0, 1, 0x07, 20);  // and again: each volume fails to open on its own
    m.Entrada(0, 2, 0xDA, 30);  // another type: null, whatever it holds
    m.Entrada(0, 3, 0x0C, 40);  // FAT type: FAT directly, which says why it cannot open
    firma(m, 10, "nada");
    firma(m, 20, "ROTO");
    firma(m, 30, "FALSO");
    firma(m, 40, "FALSO");
    auto d = m.Abre();
    ASSERT_EQ(d->Particiones.size(), 4u);
    for (int i : {0, 1}) {
      auto* ntfs = dynamic_cast<TSis_No*>(d->Particiones[size_t(i)].get());
      ASSERT_NE(ntfs, nullptr);
      EXPECT_EQ(ntfs->Error(), "Sectores distintos de 512B (FS)");
    }
    auto* nulo = dynamic_cast<TSis_No*>(d->Particiones[2].get());
    ASSERT_NE(nulo, nullptr);
    EXPECT_TRUE(nulo->Error().empty());
    auto* fat = dynamic_cast<TSis_No*>(d->Particiones[3].get());
    ASSERT_NE(fat, nullptr);
    EXPECT_FALSE(fat->Error().empty());
  }
  {
    SCOPED_TRACE("GPT");
    TMbr m(64);
    m.Entrada(0, 0, 0xEE, 1);
    std::memcpy(&m.D[512], "EFI PART", 8);
    for (size_t i = 0; i < 2; ++i) {
      uint8_t* e = &m.D[2 * 512 + i * 128];
      e[0] = 0xA2;
      e[32] = uint8_t(40 + 10 * i);
      e[40] = uint8_t(49 + 10 * i);  // last sector
    }
    firma(m, 40, "FALSO");
    auto d = m.Abre();
    ASSERT_EQ(Inicios(*d), (std::vector<int64_t>{40, 50}));
    EXPECT_NE(dynamic_cast<TSis_Falso*>(d->Particiones[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<TSis_No*>(d->Particiones[1].get()), nullptr);
  }
}
