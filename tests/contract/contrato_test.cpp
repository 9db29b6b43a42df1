// The contract run over a sample of every file system.
#include "tests/contract/contrato.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <stdexcept>

#include "core/edicion.h"
#include "core/registros.h"
#include "core/sistema_no.h"
#include "editions/ediciones.h"
#include "tests/filesystems/iso9660/iso_falso.h"
#include "tests/support/amiga_fixture.h"
#include "tests/support/apoyo.h"
#include "tests/support/dsk_fixture.h"
#include "tests/support/hfsplus_fixture.h"
#include "tests/support/ochobits_fixture.h"
#include "tests/support/ql_fixture.h"

namespace {

using contrato::TMuestra;

// Makes repeatable content that differs by seed S. Since 7 * 256 is a multiple of 256, i * 7 alone
// would repeat every 256 bytes; the i >> 8 term shifts each block by one. With S = 1, byte 0 is 1
// and byte 256 is 2.
std::vector<uint8_t> Datos(size_t N, uint8_t S) {
  std::vector<uint8_t> d(N);
  for (size_t i = 0; i < N; ++i) d[i] = uint8_t(S + i * 7 + (i >> 8));
  return d;
}

// Directorio returns the number under which later files are placed, so the directory has to be
// made before its file. The name docs_letter_txt repeats the directory's name because QDOS names
// carry that prefix.
std::vector<uint8_t> VolumenQubIDE() {
  qlfix::TQubIDE v(400, 1, 4, 2);
  v.Fichero(0, "boot", Datos(700, 1));
  int dir = v.Directorio(0, "docs");
  v.Fichero(dir, "docs_letter_txt", Datos(1500, 2), 0, 1);
  v.Fichero(0, "prog_exe", Datos(5000, 3), 1);
  return v.V;
}

// A FAT volume made by mkfs.fat and filled by mtools: files, a directory with a
// subdirectory, a long name.
std::vector<uint8_t> VolumenFAT(int Fat, int Kib) {
  apoyo::TCarpeta c;
  const std::string img = c / "v.img", mt = "MTOOLS_SKIP_CHECK=1 ";
  const std::string pre = "cd '" + c.Ruta().string() + "' && ";
  auto r = apoyo::Shell(pre + "mkfs.fat -C -F " + std::to_string(Fat) + " v.img " +
                        std::to_string(Kib) + " >/dev/null 2>&1 && " + mt +
                        "mmd -i v.img ::/DOCS ::/DOCS/OLD && head -c 5000 /dev/urandom > a.bin && "
                        "echo hello > 'A long file name.txt' && " +
                        mt + "mcopy -i v.img a.bin 'A long file name.txt' ::/ && " + mt +
                        "mcopy -i v.img a.bin ::/DOCS/OLD/");
  // The shell steps are joined with &&, so a failure in one of them ends up here. It is thrown
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  if (r.Codigo != 0) throw std::runtime_error("mkfs.fat/mtools failed: " + r.Errores);
  return apoyo::LeeFichero(img);
}

// An exFAT volume made by mkfs.exfat, filled by our own writer (exfat-fuse needs a
// mount): files, a directory with a subdirectory, a long name.
std::vector<uint8_t> VolumenExFAT() {
  apoyo::TCarpeta c;
  auto r = apoyo::Shell("cd '" + c.Ruta().string() +
                        "' && truncate -s 4M v.img && mkfs.exfat v.img >/dev/null 2>&1");
  if (r.Codigo != 0) throw std::runtime_error("mkfs.exfat failed: " + r.Errores);
  auto d = AbreFlujo(std::make_unique<TMemoryStream>(apoyo::LeeFichero(c / "v.img")), true);
  TArchivo& raiz = d->Particiones.at(0)->Root();
  TArchivo& docs = raiz.CreaDir("Docs");
  docs.CreaDir("Old");
  TMemoryStream a(Datos(5000, 6)), b(Datos(6, 7));
  raiz.EscribeEn(a, "a.bin");
  docs.EscribeEn(b, "A long file name.txt");
  return dynamic_cast<TMemoryStream&>(dynamic_cast<TIm_Virtual&>(*d->Hard).Flujo()).Data;
}

// An NTFS volume made by mkntfs, with two files copied in by ntfscp.
std::vector<uint8_t> VolumenNTFS() {
  // The two sizes cover both ways NTFS stores data: 70000 bytes are too many for a file record and
  // go to clusters, while 300 can stay inside the record.
  apoyo::TCarpeta c;
  apoyo::EscribeFichero(c / "a.bin", Datos(70000, 4));
  apoyo::EscribeFichero(c / "b.txt", Datos(300, 5));
  auto r = apoyo::Shell("cd '" + c.Ruta().string() +
                        "' && truncate -s 2M v.img && mkntfs -F -q -f v.img >/dev/null 2>&1 && "
                        "ntfscp -f v.img a.bin /a.bin >/dev/null && ntfscp -f v.img b.txt /b.txt");
  if (r.Codigo != 0) throw std::runtime_error("mkntfs/ntfscp failed: " + r.Errores);
  return apoyo::LeeFichero(c / "v.img");
}

std::vector<TMuestra> Muestras() {
  std::vector<TMuestra> m;
  for (bool inter : {false, true})
    for (const char* ed : {"img-ql", "img-ql-en"}) {
      if (!inter && ed == std::string("img-ql")) continue;  // reads exchanged media only
      m.push_back({std::string("QubIDE ") + (inter ? "exchanged " : "") + ed, ed, "hd.img",
                   [inter] {
                     return qlfix::DiscoQL({{0, VolumenQubIDE(), 0}}, 1, inter);
                   },
                   true, 64, true, "bad\x01name"});
    }
  m.push_back({"QubIDE general edition", "img", "hd.img",
               [] {
                 return qlfix::DiscoQL({{0, VolumenQubIDE(), 0}}, 1, true);
               },
               true, 64, true, "bad\x01name"});
  m.push_back({"QL floppy", "img-ql-en", "fl.img",
               [] {
                 qlfix::TDisqueteQL d;
                 d.Ficheros = {{"boot_bas", Datos(536, 1)}, {"prog_exe", Datos(5000, 2)}};
                 return qlfix::Disquete(d);
               },
               false, 64, true, ""});
  m.push_back({"ZIP", "img-ql", "a.zip",
               [] {
                 apoyo::TCarpeta c;
                 apoyo::Shell("cd '" + c.Ruta().string() +
                              "' && mkdir d && echo hello > d/a.txt && head -c 70000 /dev/urandom"
                              " > b.bin && zip -q -r a.zip d b.bin");
                 return apoyo::LeeFichero(c / "a.zip");
               },
               false, 64, false, ""});
  for (auto fk : {std::pair{12, 1440}, std::pair{32, 34000}})
    m.push_back({"FAT" + std::to_string(fk.first), "img", "fat.img",
                 [fk] { return VolumenFAT(fk.first, fk.second); }, true, 0, false,
                 "bad*name?.txt"});
  m.push_back({"CP/M on a CPC data disc", "img", "cpc.dsk",
               [] {
                 return dskfix::DeCrudo(dskfix::CrudoCPM({{0, "README  TXT", Datos(700, 1)},
                                                          {0, "GAME    BIN", Datos(17000, 2)},
                                                          {3, "README  TXT", Datos(128, 3)},
                                                          {0, "EMPTY      ", {}}}),
                                        0xC1, true);
               },
               true, 0, false, "            "});
  m.push_back({"CP/M on a YAZE image", "img", "cpm.ydsk",
               [] {
                 // The parameter block of the CPC data format: 36 records a track, 1 KiB
                 // blocks, 180 blocks, 64 entries, 512-byte sectors.
                 auto v = dskfix::CrudoCPM({{0, "LETTER  TXT", Datos(2000, 4)},
                                            {0, "PROG    COM", Datos(9000, 5)},
                                            {2, "PROG    COM", Datos(300, 6)}});
                 std::vector<uint8_t> y(128 + v.size(), 0);
                 std::copy(v.begin(), v.end(), y.begin() + 128);
                 std::memcpy(y.data(), "<CPM_Disk>", 10);
                 y[16] = 1, y[32] = 36, y[34] = 3, y[35] = 7, y[37] = 179, y[39] = 63;
                 y[47] = 2;
                 return y;
               },
               true, 0, false, "            "});
  m.push_back({"NTFS", "img", "ntfs.img", VolumenNTFS, false, 0, false, ""});
  m.push_back({"exFAT", "img", "exfat.img", VolumenExFAT, true, 0, false, "bad*name?.txt"});
  m.push_back({"ISO 9660 / Joliet", "img", "cd.iso", isofix::Muestra, false, 0, false, ""});
  m.push_back({"HFS", "img", "mac.hfs",
               [] {
                 apoyo::TCarpeta c;
                 apoyo::Shell(
                     "cd '" + c.Ruta().string() +
                     "' && export HOME=\"$PWD\" && dd if=/dev/zero of=v.hfs bs=1K count=800"
                     " status=none && hformat -l Sample v.hfs >/dev/null && mkdir d && echo"
                     " hello > a.txt && head -c 70000 /dev/urandom > b.bin && hmkdir :Dir"
                     " && hcopy -r a.txt :Dir:a.txt && hcopy -r b.bin :b.bin && humount");
                 return apoyo::LeeFichero(c / "v.hfs");
               },
               false, 0, false, ""});
  // A hybrid disc by xorriso: HFS Plus through the Apple map, ISO 9660 beside it.
  m.push_back({"HFS Plus", "img", "hfsplus.iso",
               [] {
                 apoyo::TCarpeta c;
                 apoyo::Shell("cd '" + c.Ruta().string() +
                              "' && mkdir -p s/Dir && echo hello > s/Dir/a.txt && head -c 70000 "
                              "/dev/urandom > s/b.bin && ln -s Dir/a.txt s/link && xorriso -as "
                              "mkisofs -hfsplus -o v.iso s >/dev/null 2>&1");
                 return apoyo::LeeFichero(c / "v.iso");
               },
               false, 0, false, ""});
  m.push_back({"HFSX with hard links", "img", "hfsx.img",
               [] {
                 hfspfix::TForma f;
                 f.HFSX = true;
                 f.Comparacion = 0xBC;
                 hfspfix::TConstructor c(f);
                 const uint32_t p = c.Carpeta(2, hfspfix::PrivadoFicheros());
                 c.Fichero(p, u"iNode5", Datos(3000, 1));
                 hfspfix::TFicheroOp duro;
                 duro.Tipo = 0x686C6E6B;
                 duro.Creador = 0x6866732B;
                 duro.Especial = 5;
                 c.Fichero(2, u"a", {}, duro);
                 c.Fichero(2, u"A", Datos(10, 2));
                 c.Fichero(2, u"x/y", Datos(10, 3));
                 return c.Imagen();
               },
               false, 0, false, ""});
  m.push_back({"ext4", "img", "linux.img",
               [] {
                 apoyo::TCarpeta c;
                 apoyo::Shell("cd '" + c.Ruta().string() +
                              "' && mkdir -p d/sub && echo hello > d/a.txt && head -c 70000 "
                              "/dev/urandom > d/sub/b.bin && ln -s a.txt d/link && mkfifo d/fifo"
                              " && PATH=\"$PATH:/sbin:/usr/sbin\" mke2fs -q -F -t ext4 -d d v.img"
                              " 4M");
                 return apoyo::LeeFichero(c / "v.img");
               },
               false, 0, false, ""});
  m.push_back(
      {"TR-DOS", "img", "d.trd", [] { return ochofix::MuestraTRD(); }, false, 0, false, ""});
  m.push_back({"Amiga", "img", "d.adf", adffix::MuestraADF, true, 0, false, "a:b"});
  m.push_back({"C64", "img", "d.d64", [] { return ochofix::MuestraD64(); }, false, 0, false, ""});
  m.push_back(
      {"Dragon DOS", "img", "d.img", [] { return ochofix::MuestraDragon(); }, false, 0, false, ""});
  m.push_back({"Dragon DOS in EPL", "img", "d.epl", [] { return ochofix::MuestraEPL(); }, false, 0,
               false, ""});
  return m;
}

// The peer tool a sample is made with, where it needs one.
std::string Herramienta(const TMuestra& M) {
  if (M.Fichero == "a.zip") return "zip";
  if (M.Fichero == "ntfs.img") return "mkntfs";
  if (M.Fichero == "hfsplus.iso") return "xorriso";
  if (M.Fichero == "exfat.img") return "mkfs.exfat";
  if (M.Fichero == "linux.img") return "mke2fs";
  return {};
}

// One test per sample and check, so that each one that cannot run says why.
class Contrato : public ::testing::TestWithParam<TMuestra> {
 protected:
  void SetUp() override {
    const std::string h = Herramienta(GetParam());
    if (!h.empty() && !apoyo::Existe(h) && !apoyo::Existe("/sbin/" + h))
      GTEST_SKIP() << GetParam().Nombre << ": " << h << " is not installed";
  }
  void Escribible() {
    if (!GetParam().Escribible) GTEST_SKIP() << GetParam().Nombre << " is read-only here";
  }
};

TEST_P(Contrato, Lectura) { contrato::VerificaLectura(GetParam()); }

TEST_P(Contrato, Escritura) {
  Escribible();
  if (!IsSkipped()) contrato::VerificaEscritura(GetParam());
}

TEST_P(Contrato, Negativas) {
  Escribible();
  if (!IsSkipped()) contrato::VerificaNegativas(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Muestras, Contrato, ::testing::ValuesIn(Muestras()),
                         [](const ::testing::TestParamInfo<TMuestra>& I) {
                           std::string n;
                           for (char c : I.param.Nombre)
                             n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n + "_" + std::to_string(I.index);
                         });

// No file system is registered in any edition without a sample here that opens as it.
TEST(ContratoMuestras, CadaSistemaRegistradoTieneMuestra) {
  std::set<std::string> vistos;
  for (auto& m : Muestras())
    for (const std::type_info* t : contrato::SistemasDe(m)) vistos.insert(t->name());
  for (const TEdicion* e : {&EdicionImg(), &EdicionImgQL(), &EdicionImgQLEn()})
    for (auto& r : e->ListaSistemas) {
      if (r.Clase == &TSis_No::Clase) continue;  // what nothing else recognises
      EXPECT_TRUE(vistos.count(r.Clase->Tipo->name()))
          << r.Clase->Clase << " is registered in " << e->Nombre
          << " but no contract sample opens as it";
    }
}

}  // namespace
