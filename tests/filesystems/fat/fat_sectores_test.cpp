// One disk, two FAT volumes with different sector sizes (mkfs.fat -S 2048 and -S 512):
// each counts its own sectors, so both open whichever comes first, and a write to one
// lands where mtools finds it.
#include "core/registros.h"
#include "tests/filesystems/fat/fat_apoyo.h"

using namespace fatprueba;

namespace {

// A 64 MiB disk of two 20 MiB partitions at sectors 2048 and 43008, the first volume
// formatted with sectors of Primero bytes, the second with Segundo; each holds one file.
void DosVolumenes(const std::string& Dir, int Primero, int Segundo) {
  const std::string d = Q(Dir);
  auto r =
      apoyo::Shell("cd " + d + " && rm -f t.img p1.img p2.img && truncate -s 64M t.img && " +
                   "printf 'label: dos\\nstart=2048, size=40960, type=6\\nstart=43008, size=40960, "
                   "type=6\\n' | sfdisk -q t.img && truncate -s 20M p1.img p2.img && " +
                   "mkfs.fat -S " + std::to_string(Primero) + " -s 1 -F 16 p1.img >/dev/null && " +
                   "mkfs.fat -S " + std::to_string(Segundo) + " -s 1 -F 16 p2.img >/dev/null && " +
                   "echo uno > uno.txt && echo dos > dos.txt && " +
                   "MTOOLS_SKIP_CHECK=1 mcopy -i p1.img uno.txt ::/ && " +
                   "MTOOLS_SKIP_CHECK=1 mcopy -i p2.img dos.txt ::/ && " +
                   "dd if=p1.img of=t.img bs=512 seek=2048 conv=notrunc status=none && " +
                   "dd if=p2.img of=t.img bs=512 seek=43008 conv=notrunc status=none");
  ASSERT_EQ(r.Codigo, 0) << r.Salida << r.Errores;
}

std::string Contenido(TArchivo& A) {
  TMemoryStream m;
  A.Lee(m);
  return std::string(m.Data.begin(), m.Data.end());
}

}  // namespace

TEST(FatSectores, DosVolumenesConSectoresDistintosAbrenEnAmbosOrdenes) {
  FAT_NECESITA_HERRAMIENTAS();
  if (!apoyo::Existe("sfdisk")) GTEST_SKIP() << "sfdisk not installed";
  apoyo::TCarpeta c;
  for (auto [a, b] : {std::pair{2048, 512}, std::pair{512, 2048}}) {
    SCOPED_TRACE(std::to_string(a) + " then " + std::to_string(b));
    DosVolumenes(c.Ruta(), a, b);
    {
      auto d = AbreImagen(c / "t.img");
      ASSERT_EQ(d->Particiones.size(), 2u);
      for (int i = 0; i < 2; ++i) {
        auto* f = dynamic_cast<TSis_VFAT*>(d->Particiones[size_t(i)].get());
        ASSERT_NE(f, nullptr) << "partition " << i + 1;
        ASSERT_EQ(f->Root().Hijos.size(), 1u);
        EXPECT_EQ(Contenido(*f->Root().Hijos[0]), i == 0 ? "uno\n" : "dos\n");
        EXPECT_EQ(f->Volumen().LongSector(), uint32_t(i == 0 ? a : b));
      }
      EXPECT_EQ(d->Hard->LSector(), 9);  // the image's own sectors, untouched
      // A file written into the second volume.
      apoyo::EscribeFichero(c / "tres.txt", {'t', 'r', 'e', 's', '\n'});
      auto st = TFileStream::Abre(c / "tres.txt", TModoFichero::LecturaCompartida);
      ASSERT_TRUE(st);
      d->Particiones[1]->Root().EscribeEn(*st, "TRES.TXT");
    }
    const std::string p2 = Q(c / "t.img") + "@@" + std::to_string(43008 * 512);
    auto r = M("mtype -i " + p2 + " ::/TRES.TXT");
    EXPECT_EQ(r.Salida, "tres\n") << r.Errores;
    r = M("mtype -i " + Q(c / "t.img") + "@@" + std::to_string(2048 * 512) + " ::/UNO.TXT");
    EXPECT_EQ(r.Salida, "uno\n") << r.Errores;
  }
}

TEST(FatNombres, MinusculasEnUnaRanuraComoMtools) {
  FAT_NECESITA_HERRAMIENTAS();
  apoyo::TCarpeta c;
  const std::string img = c / "f.img";
  ASSERT_EQ(apoyo::Ejecuta({"create", "fat-1440k", img}).Codigo, 0);
  // A name all in small letters (or with one part so) takes one slot, its case in byte
  // 12: a 1.44 MB root holds its 224 of them, as mcopy fills it.
  std::vector<std::string> args = {"insert", img, "1"};
  for (int i = 0; i < 224; ++i) {
    const std::string n = c / ('f' + std::to_string(i) + ".txt");
    apoyo::EscribeFichero(n, {uint8_t(i)});
    args.push_back(n);
  }
  auto r = apoyo::Ejecuta(args);
  EXPECT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(Fsck(img), "");
  const auto rutas = RutasMtools(img);
  EXPECT_EQ(rutas.size(), 224u);
  EXPECT_TRUE(rutas.count("/f0.txt") && rutas.count("/f223.txt"));
  // Mixed case within a part needs the long name, which mtools shows as it is.
  ASSERT_EQ(apoyo::Ejecuta({"create", "--overwrite", "fat-1440k", img}).Codigo, 0);
  for (const char* n : {"readme.txt", "NOTES.txt", "ReadMe.Doc"}) {
    apoyo::EscribeFichero(c / n, {'x'});
    ASSERT_EQ(apoyo::Ejecuta({"insert", img, "1", c / n}).Codigo, 0) << n;
  }
  EXPECT_EQ(Fsck(img), "");
  EXPECT_EQ(RutasMtools(img), (std::set<std::string>{"/readme.txt", "/NOTES.txt", "/ReadMe.Doc"}));
}
