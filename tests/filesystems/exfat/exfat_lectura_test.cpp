// Reading exFAT: volumes made by mkfs.exfat and filled through exfat-fuse compared
// byte for byte and name for name with what was copied in; damaged boot regions,
// entry sets and chains; lookups through the up-case table; names made safe for the
// host.
#include <sys/stat.h>

#include <fstream>

#include "core/lector.h"
#include "core/sistema_no.h"
#include "core/transferencia.h"
#include "tests/filesystems/exfat/exfat_apoyo.h"

using namespace exfprueba;

namespace {

// Where the bytes of entry A's set begin in the image (a directory of one cluster).
size_t Posicion(TSis_ExFAT& S, TArchivo& A) {
  const auto& g = S.Geometria();
  const auto* p = dynamic_cast<TSis_ExFAT::TCallBack*>(A.Padre->CallBack());
  const uint32_t c = p ? p->Cluster : g.Raiz;
  return size_t(g.ClusterASector(c)) * g.BytesSector() +
         size_t(A.Datos<TSis_ExFAT::TCallBack>().Entrada) * 32;
}

// A volume by mkfs.exfat with a few files and directories put in by our writer.
std::vector<uint8_t> Muestra(const std::string& Img) {
  auto d = Abre(Formatea(Img, 8, "-L Sample"));
  TArchivo& r = d->Particiones.at(0)->Root();
  Pon(r, "hello.txt", Datos(5, 1));
  TArchivo& docs = r.CreaDir("Docs");
  Pon(docs, "big.bin", Datos(70000, 2));
  Pon(docs, "ñandú.txt", Datos(10, 3));
  return Bytes(*d);
}

void CambiaSuma(std::vector<uint8_t>& V, size_t Set) {
  const size_t n = size_t(V[Set + 1] + 1) * 32;
  lec::PonLe16(&V[Set + 2], exf::SumaConjunto(std::span(V).subspan(Set, n)));
}

TEST(ExFATLectura, VolumenLlenadoPorFUSE) {
  EXFAT_NECESITA_HERRAMIENTAS();
  apoyo::TCarpeta c;
  const std::string img = c / "v.img", src = c / "src", mnt = c / "mnt";
  Formatea(img, 64, "-L Sample");
  // The tree: empty and odd-sized files, a long Unicode name, a directory that takes
  // several clusters of entries, a deep path.
  std::filesystem::create_directories(src + "/Docs/Sub/Deeper");
  std::filesystem::create_directories(src + "/Many");
  apoyo::EscribeFichero(src + "/empty", {});
  apoyo::EscribeFichero(src + "/one", {42});
  apoyo::EscribeFichero(src + "/Docs/cluster.bin", Datos(4096, 1));
  apoyo::EscribeFichero(src + "/Docs/cluster+1.bin", Datos(4097, 2));
  apoyo::EscribeFichero(src + "/Docs/Sub/Deeper/big.bin", Datos(1 << 20, 3));
  apoyo::EscribeFichero(src + "/Ünïcødé name that is longer than fifteen characters ☃.txt",
                        Datos(300, 4));
  for (int i = 0; i < 150; ++i)
    apoyo::EscribeFichero(src + "/Many/file number " + std::to_string(i), Datos(size_t(i), 5));
  {
    TMontaje m(img, mnt);
    EXFAT_MONTA_O_SALTA(m);
    ASSERT_EQ(apoyo::Shell("cp -r " + Q(src) + "/. " + Q(mnt)).Codigo, 0);
    // Two files that grow by turns are not contiguous: their clusters alternate.
    for (int i = 0; i < 6; ++i)
      for (const char* f : {"/frag1", "/frag2"}) {
        std::ofstream o(mnt + f, std::ios::app | std::ios::binary);
        auto b = Datos(5000, uint8_t(i));
        o.write(reinterpret_cast<const char*>(b.data()), long(b.size()));
        std::ofstream s(src + f, std::ios::app | std::ios::binary);
        s.write(reinterpret_cast<const char*>(b.data()), long(b.size()));
      }
    ASSERT_EQ(apoyo::Shell("touch -d '2021-06-15 13:45:31 UTC' " + Q(mnt + "/one")).Codigo, 0);
  }
  ASSERT_EQ(Fsck(img), "");
  auto d = Abre(apoyo::LeeFichero(img), false);
  TSis_ExFAT& s = Sis(*d);
  EXPECT_EQ(Arbol(s.Root()), ArbolAnfitrion(src));
  EXPECT_EQ(s.Etiqueta(), "Sample");
  EXPECT_EQ(s.SoloLectura(), "");
  const auto& f1 = s.BuscaRuta(s.Root(), "frag1")->Datos<TSis_ExFAT::TCallBack>();
  const auto& big =
      s.BuscaRuta(s.Root(), "Docs/Sub/Deeper/big.bin")->Datos<TSis_ExFAT::TCallBack>();
  EXPECT_FALSE(f1.Contiguo);
  EXPECT_TRUE(big.Contiguo);
  timespec t{};
  ASSERT_TRUE(MomentoAHora(s.BuscaRuta(s.Root(), "one")->Momento, t));
  EXPECT_EQ(t.tv_sec, 1623764731);
}

// Timestamps: the 10 ms increments and the UTC offset, which gives the instant the
// host then shows in its own time.
TEST(ExFATLectura, Momentos) {
  const uint32_t stamp = (41u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u;
  const double local = FechaAMomento(2021, 6, 15, 13, 45, 30);
  EXPECT_NEAR(exf::Momento(stamp, 0, 0), local, 1e-9);
  EXPECT_NEAR(exf::Momento(stamp, 157, 0), local + 1.57 / 86400, 1e-9);
  timespec t{};
  // 13:45:30 at UTC+02:00 (8 quarters) is 11:45:30 UTC; at UTC-01:00, 14:45:30 UTC.
  ASSERT_TRUE(MomentoAHora(exf::Momento(stamp, 0, 0x80 | 8), t));
  EXPECT_EQ(t.tv_sec, 1623757530);
  ASSERT_TRUE(MomentoAHora(exf::Momento(stamp, 0, 0x80 | (0x80 - 4)), t));
  EXPECT_EQ(t.tv_sec, 1623768330);
  EXPECT_EQ(exf::Momento(stamp & ~(31u << 16), 0, 0), 0);  // day 0: no date
  // Ours round-trip through the same conversion.
  uint32_t s = 0;
  uint8_t cent = 0, utc = 0;
  exf::Ahora(s, cent, utc);
  ASSERT_TRUE(MomentoAHora(exf::Momento(s, cent, utc), t));
  EXPECT_LE(std::llabs(int64_t(t.tv_sec) - int64_t(std::time(nullptr))), 2);
}

// The main boot region spoilt: the backup opens, read-only; both: not exFAT. An entry
// set whose checksum fails is left out and the volume takes no writes.
TEST(ExFATLectura, Danos) {
  EXFAT_NECESITA_HERRAMIENTAS();
  apoyo::TCarpeta c;
  const std::vector<uint8_t> base = Muestra(c / "v.img");
  {
    auto d = Abre(base);
    EXPECT_EQ(Sis(*d).SoloLectura(), "");
    EXPECT_EQ(Arbol(Sis(*d).Root()).size(), 4u);
  }
  auto v = base;
  v[120] ^= 1;  // boot code: only the checksum sees it
  {
    auto d = Abre(v);
    EXPECT_NE(Sis(*d).SoloLectura(), "");
    EXPECT_EQ(Arbol(Sis(*d).Root()).size(), 4u);
    EXPECT_THROW(Pon(Sis(*d).Root(), "x", {1}), ESistema);
  }
  v[12 * 512 + 120] ^= 1;
  {
    auto d = Abre(v);
    EXPECT_TRUE(dynamic_cast<TSis_No*>(d->Particiones.at(0).get()));
  }
  // The volume flags change without the checksum: still sound.
  v = base;
  v[106] |= 2;
  EXPECT_EQ(Sis(*Abre(v)).SoloLectura(), "");
  // A set checksum.
  v = base;
  {
    auto d = Abre(base);
    TSis_ExFAT& s = Sis(*d);
    v[Posicion(s, *s.BuscaRuta(s.Root(), "hello.txt")) + 40] ^= 0x10;
  }
  {
    auto d = Abre(v);
    TSis_ExFAT& s = Sis(*d);
    EXPECT_FALSE(s.BuscaRuta(s.Root(), "hello.txt"));
    EXPECT_TRUE(s.BuscaRuta(s.Root(), "Docs/big.bin"));
    EXPECT_NE(s.SoloLectura(), "");
  }
}

// Chains that loop or leave the volume, and contiguous runs past its end: the file's
// read fails, nothing hangs, the rest of the volume reads.
TEST(ExFATLectura, CadenasRotas) {
  EXFAT_NECESITA_HERRAMIENTAS();
  apoyo::TCarpeta c;
  const std::vector<uint8_t> base = Muestra(c / "v.img");
  auto d0 = Abre(base);
  TSis_ExFAT& s0 = Sis(*d0);
  const size_t p = Posicion(s0, *s0.BuscaRuta(s0.Root(), "Docs/big.bin"));
  const auto& g = s0.Geometria();
  const uint32_t primero =
      s0.BuscaRuta(s0.Root(), "Docs/big.bin")->Datos<TSis_ExFAT::TCallBack>().Cluster;
  struct TCaso {
    const char* Que;
    uint32_t Siguiente;  // the FAT entry of the first cluster, once chained
    uint32_t Cluster;    // the first cluster
    bool Cadena;
  };
  const TCaso casos[] = {
      {"loop", primero, primero, true},
      {"out of the volume", g.Clusters + 5, primero, true},
      {"free cluster as the end", 0, primero, true},
      {"contiguous past the end", 0, g.Clusters, false},
  };
  for (const TCaso& k : casos) {
    auto v = base;
    const size_t f = p + 32;  // the stream extension
    if (k.Cadena) v[f + 1] &= uint8_t(~exf::kSinCadena);
    lec::PonLe32(&v[f + 20], k.Cluster);
    lec::PonLe32(&v[size_t(g.SectorFAT()) * g.BytesSector() + size_t(primero) * 4], k.Siguiente);
    CambiaSuma(v, p);
    auto d = Abre(v);
    TSis_ExFAT& s = Sis(*d);
    TArchivo* a = s.BuscaRuta(s.Root(), "Docs/big.bin");
    ASSERT_TRUE(a) << k.Que;
    TMemoryStream m;
    EXPECT_THROW(a->Lee(m), ESistema) << k.Que;
    EXPECT_NE(s.SoloLectura(), "") << k.Que;
    TMemoryStream h;
    s.BuscaRuta(s.Root(), "hello.txt")->Lee(h);
    EXPECT_EQ(h.Data, Datos(5, 1)) << k.Que;
  }
}

// Lookups fold case as the volume's up-case table does (beyond ASCII), and a name
// that holds a separator or a control character is made safe for the host.
TEST(ExFATLectura, NombresYMayusculas) {
  EXFAT_NECESITA_HERRAMIENTAS();
  apoyo::TCarpeta c;
  auto v = Muestra(c / "v.img");
  auto d = Abre(v);
  TSis_ExFAT& s = Sis(*d);
  EXPECT_EQ(s.BuscaRuta(s.Root(), "DOCS/ÑANDÚ.TXT"), s.BuscaRuta(s.Root(), "Docs/ñandú.txt"));
  EXPECT_TRUE(s.BuscaRuta(s.Root(), "docs/Ñandú.txt"));
  EXPECT_FALSE(s.BuscaRuta(s.Root(), "Docs/nandu.txt"));
  EXPECT_THROW(s.Root().CreaDir("DOCS"), ESistema);
  const size_t p = Posicion(s, *s.BuscaRuta(s.Root(), "hello.txt"));
  v[p + 64 + 2] = '/';
  v[p + 64 + 4] = 0x01;
  CambiaSuma(v, p);
  auto d2 = Abre(v, false);
  TArchivo& a = *Sis(*d2).Root().Hijos.at(0);
  EXPECT_EQ(a.Nombre.substr(0, 2), "/\x01");
  EXPECT_EQ(a.NombreWin().substr(0, 2), "__");
}

// The label from mkfs.exfat, the GUID from a volume GUID entry put in the root.
TEST(ExFATLectura, EtiquetaYGuid) {
  EXFAT_NECESITA_HERRAMIENTAS();
  apoyo::TCarpeta c;
  auto v = Formatea(c / "v.img", 8, "-L 'Étiquette'");
  auto d = Abre(v);
  TSis_ExFAT& s = Sis(*d);
  EXPECT_EQ(s.Etiqueta(), "Étiquette");
  EXPECT_EQ(s.Guid(), "");
  const auto& g = s.Geometria();
  const size_t raiz = size_t(g.ClusterASector(g.Raiz)) * g.BytesSector();
  size_t p = raiz;
  while (v[p] != 0) p += 32;
  v[p] = exf::kGuid;
  for (int i = 0; i < 16; ++i) v[p + 6 + size_t(i)] = uint8_t(0x10 + i);
  lec::PonLe16(&v[p + 2], exf::SumaConjunto(std::span(v).subspan(p, 32)));
  auto d2 = Abre(v);
  EXPECT_EQ(Sis(*d2).Guid(), "13121110-1514-1716-1819-1A1B1C1D1E1F");
  TLineas l;
  Sis(*d2).LeerProps(l);
  EXPECT_NE(std::find(l.begin(), l.end(), "GUID=13121110-1514-1716-1819-1A1B1C1D1E1F"), l.end());
}

}  // namespace

namespace {

// MBR type 0x07 names NTFS and exFAT alike: the partition's boot sector decides.
TEST(ExFATLectura, TipoMBR07) {
  EXFAT_NECESITA_HERRAMIENTAS();
  if (!apoyo::Existe("sfdisk")) GTEST_SKIP() << "sfdisk not installed";
  apoyo::TCarpeta c;
  auto r = apoyo::Shell("cd " + Q(c.Ruta().string()) +
                        " && truncate -s 8M v.img && mkfs.exfat v.img >/dev/null && truncate -s "
                        "10M d.img && echo 'start=2048, type=7' | sfdisk -q d.img && dd if=v.img "
                        "of=d.img seek=2048 conv=notrunc status=none");
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  auto d = Abre(apoyo::LeeFichero(c / "d.img"));
  ASSERT_EQ(d->Particiones.size(), 1u);
  TSis_ExFAT& s = Sis(*d);
  Pon(s.Root(), "in a partition", Datos(9000, 1));
  EXPECT_EQ(s.Volumen().Inicio(), 2048u * 512);
  EXPECT_EQ(Fsck(std::vector<uint8_t>(Bytes(*d).begin() + 2048 * 512,
                                      Bytes(*d).begin() + 2048 * 512 + (8 << 20)),
                 c / "p.img"),
            "");
}

}  // namespace
