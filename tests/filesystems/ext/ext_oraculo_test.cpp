// ext volumes made by mke2fs -d from a host folder, in every layout the reader walks:
// names, types, sizes, every byte, times to the nanosecond, modes, owners and link
// targets against the folder itself, which is the oracle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/registros.h"
#include "core/transferencia.h"
#include "tests/filesystems/ext/ext_apoyo.h"

namespace fs = std::filesystem;
using extprueba::Q;

namespace {

std::vector<uint8_t> Datos(size_t N, uint32_t S) {
  std::vector<uint8_t> d(N);
  for (size_t i = 0; i < N; ++i) {
    S = S * 1103515245 + 12345;
    d[i] = uint8_t(S >> 16);
  }
  return d;
}

void PonFecha(const std::string& P, time_t S, long Ns) {
  const timespec t[2] = {{S, Ns}, {S, Ns}};
  ASSERT_EQ(utimensat(AT_FDCWD, P.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << P;
}

// The folder every volume is made from: small, empty and large files (a 1 MiB one
// needs double indirect blocks with 1 KiB blocks, a sparse 70 MiB one triple indirect
// blocks and holes), the longest name, UTF-8 names, a directory of 3000 entries, fast
// and slow symbolic links, a FIFO, a hard link, modes and times.
void Llena(const std::string& D, bool Disperso) {
  fs::create_directories(D + "/sub/deep/er");
  apoyo::EscribeFichero(D + "/a.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  apoyo::EscribeFichero(D + "/empty", {});
  apoyo::EscribeFichero(D + "/sub/big.bin", Datos(1 << 20, 1));
  apoyo::EscribeFichero(D + "/sub/deep/er/odd.bin", Datos(4097, 2));
  if (Disperso) {
    std::fstream f(D + "/sparse.bin", std::ios::out | std::ios::binary);
    const auto d = Datos(5000, 3);
    f.seekp(69 << 20);
    f.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
    f.seekp((70 << 20) - 1);
    f.put(0);
  }
  apoyo::EscribeFichero(D + "/" + std::string(255, 'n'), Datos(10, 4));
  apoyo::EscribeFichero(D + "/caf\u00e9 \u00f1and\u00fa \u65e5\u672c", Datos(77, 5));
  fs::create_directories(D + "/many");
  for (int i = 0; i < 3000; ++i)
    apoyo::EscribeFichero(D + "/many/entry_with_a_longish_name_" + std::to_string(i), {});
  fs::create_symlink("a.txt", D + "/fast");
  fs::create_symlink(std::string(200, 't') + "/target", D + "/slow");
  ASSERT_EQ(mkfifo((D + "/fifo").c_str(), 0640), 0);
  fs::create_hard_link(D + "/a.txt", D + "/sub/hard");
  ASSERT_EQ(chmod((D + "/sub/big.bin").c_str(), 04751), 0);
  ASSERT_EQ(chmod((D + "/sub/deep").c_str(), 01700), 0);
  PonFecha(D + "/a.txt", 981173106, 0);
  PonFecha(D + "/sub/deep/er/odd.bin", 1700000000, 0);
  PonFecha(D + "/fast", 1234567890, 0);
}

double MomentoAnfitrion(time_t S, long Ns) {
  std::tm t{};
  localtime_r(&S, &t);
  return FechaAMomento(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) +
         double(Ns) / 86400e9;
}

// Every entry of the host folder, and nothing else but lost+found, as the volume shows it.
// mke2fs -d keeps whole seconds only.
void Compara(TArchivo& Raiz, const std::string& Dir) {
  size_t vistos = 0;
  for (auto& e : fs::recursive_directory_iterator(Dir)) {
    const std::string r = e.path().lexically_relative(Dir).string();
    SCOPED_TRACE(r);
    ++vistos;
    TArchivo* a = BuscaRuta(Raiz, r);
    ASSERT_NE(a, nullptr);
    struct stat st {};
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    const auto& c = a->Datos<TSis_Ext::TCallBack>();
    EXPECT_EQ(c.Modo, st.st_mode);
    EXPECT_EQ(c.Uid, st.st_uid);
    EXPECT_EQ(c.Gid, st.st_gid);
    const double m = MomentoAnfitrion(st.st_mtim.tv_sec, 0);
    EXPECT_LT(std::abs(a->Momento - m) * 86400, 1e-5) << a->Momento << " " << m;
    if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(a->Tipo(), TTipoArchivo::Dir);
    } else if (S_ISREG(st.st_mode)) {
      ASSERT_EQ(a->Tipo(), TTipoArchivo::Fichero);
      EXPECT_EQ(a->Long, st.st_size);
      EXPECT_EQ(c.Enlaces, st.st_nlink);
      EXPECT_TRUE(extprueba::Contenido(*a) == apoyo::LeeFichero(e.path().string()));
    } else {
      EXPECT_EQ(a->Tipo(), TTipoArchivo::Otro);
      if (S_ISLNK(st.st_mode)) {
        EXPECT_EQ(c.Destino, fs::read_symlink(e.path()).string());
        EXPECT_EQ(a->Long, st.st_size);
      }
    }
  }
  size_t nuestros = 0;
  std::function<void(TArchivo&)> cuenta = [&](TArchivo& A) {
    for (auto& h : A.Hijos) {
      if (h->Padre == &Raiz && h->Nombre == "lost+found") continue;
      ++nuestros;
      cuenta(*h);
    }
  };
  cuenta(Raiz);
  EXPECT_EQ(nuestros, vistos);
}

struct TVariante {
  const char* Nombre;
  const char* Opciones;
  const char* Sistema;  // what the properties call it
  bool Indexar;         // e2fsck -D makes hashed directories
  // mke2fs 1.47 gives a sparse file the wrong size on inline_data volumes (debugfs
  // and e2fsck agree with it): that volume is made without one.
  bool Disperso = true;
};

TEST(ExtOraculo, CadaDisposicionContraLaCarpeta) {
  EXT_NECESITA_E2FSPROGS();
  apoyo::TCarpeta c;
  const std::string src = c / "src", src2 = c / "src2";
  Llena(src, true);
  Llena(src2, false);
  const TVariante variantes[] = {
      {"ext2, 1 KiB blocks, 128-byte inodes", "-t ext2 -b 1024 -I 128", "ext2", false},
      {"ext2, 2 KiB blocks", "-t ext2 -b 2048", "ext2", false},
      {"ext3, hashed directories", "-t ext3 -O dir_index", "ext3", true},
      {"ext4, 4 KiB blocks", "-t ext4 -b 4096", "ext4", true},
      // 48 groups: three descriptor blocks, each in the first group it describes.
      {"ext4 64bit, meta_bg", "-t ext4 -b 1024 -g 1024 -N 4096 -O 64bit,meta_bg,^resize_inode",
       "ext4", false},
      {"ext4 inline data", "-t ext4 -O inline_data", "ext4", false, false},
      {"ext4 bigalloc", "-t ext4 -O bigalloc -C 16384", "ext4", false},
  };
  for (const auto& v : variantes) {
    SCOPED_TRACE(v.Nombre);
    const std::string img = c / "v.img";
    const std::string& dir = v.Disperso ? src : src2;
    ASSERT_EQ(extprueba::Mke2fs(img, 48, v.Opciones, dir), "");
    if (v.Indexar) apoyo::Shell(extprueba::kRuta + "e2fsck -fyD " + Q(img) + " >/dev/null 2>&1");
    ASSERT_EQ(apoyo::Shell(extprueba::kRuta + "e2fsck -fn " + Q(img) + " >/dev/null 2>&1").Codigo,
              0);
    auto d = AbreImagen(img);
    TSis_Ext* s = extprueba::Ext(*d);
    ASSERT_NE(s, nullptr);
    TLineas p;
    s->LeerProps(p);
    EXPECT_EQ(p.at(0), std::string("Sistema=") + v.Sistema);
    Compara(s->Root(), dir);
    TArchivo* muchos = BuscaRuta(s->Root(), "many");
    ASSERT_NE(muchos, nullptr);
    if (v.Indexar) {  // the directory really is hashed
      EXPECT_TRUE(s->Inodo(muchos->Datos<TSis_Ext::TCallBack>().Inodo).Flags & 0x1000);
    }
  }
}

TEST(ExtOraculo, EtiquetaUuidYEspacio) {
  EXT_NECESITA_E2FSPROGS();
  apoyo::TCarpeta c;
  const std::string img = c / "v.img";
  ASSERT_EQ(
      extprueba::Mke2fs(img, 8, "-t ext4 -L 'Root FS' -U 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"),
      "");
  auto d = AbreImagen(img);
  TSis_Ext* s = extprueba::Ext(*d);
  ASSERT_NE(s, nullptr);
  TLineas p;
  s->LeerProps(p);
  EXPECT_NE(std::find(p.begin(), p.end(), "Etiqueta=Root FS"), p.end());
  EXPECT_NE(std::find(p.begin(), p.end(), "UUID=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"), p.end());
  // What dumpe2fs counts.
  auto r = apoyo::Shell(extprueba::kRuta + "dumpe2fs -h " + Q(img) +
                        " 2>/dev/null | awk -F: '/^Free blocks/ {print $2}'");
  uint64_t total = 0, libre = 0;
  ASSERT_TRUE(s->Espacio(total, libre));
  EXPECT_EQ(total, 8u << 20);
  EXPECT_EQ(libre, std::stoull(r.Salida) * 1024);
}

// Partitions of Linux type reach the reader: MBR 0x83 names it, and a GPT entry of the
// Linux data type is recognised by the registry.
TEST(ExtOraculo, ParticionesLinux) {
  EXT_NECESITA_E2FSPROGS();
  if (!apoyo::Existe("sfdisk") || !apoyo::Existe("sgdisk")) GTEST_SKIP() << "sfdisk/sgdisk missing";
  apoyo::TCarpeta c;
  const std::string src = c / "src";
  fs::create_directories(src);
  apoyo::EscribeFichero(src + "/x.bin", Datos(10000, 9));
  const std::string v = c / "v.img";
  ASSERT_EQ(extprueba::Mke2fs(v, 8, "-t ext4", src), "");
  for (const std::string& tabla :
       {std::string("echo 'start=2048, type=83' | sfdisk -q d.img"),
        std::string("sgdisk -o -n 1:2048:+8M -t 1:8300 d.img >/dev/null")}) {
    SCOPED_TRACE(tabla);
    auto r =
        apoyo::Shell("cd " + Q(c.Ruta().string()) + " && rm -f d.img && truncate -s 12M d.img && " +
                     tabla + " && dd if=v.img of=d.img bs=1M seek=1 conv=notrunc status=none");
    ASSERT_EQ(r.Codigo, 0) << r.Salida;
    auto d = AbreImagen(c / "d.img");
    TSis_Ext* s = extprueba::Ext(*d);
    ASSERT_NE(s, nullptr);
    TArchivo* x = BuscaRuta(s->Root(), "x.bin");
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(extprueba::Contenido(*x) == Datos(10000, 9));
  }
}

}  // namespace
