// `sectorama mount` through the kernel: what programs see in the mount matches what the
// command line extracts, writes land as whole steps that fsck.fat and mtools accept,
// and damaged images are read without hanging the daemon. Needs FUSE (as root here).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/apoyo.h"

namespace {

using apoyo::Shell;
using apoyo::TCarpeta;

std::string Q(const std::string& S) {
  std::string r = "'";
  for (char c : S) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

const std::string kCli = SECTORAMA_CLI;
const std::string kMt = "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 ";

bool HayFuse() {
  return access("/dev/fuse", R_OK | W_OK) == 0 && apoyo::Existe("fusermount3") &&
         apoyo::Existe("mountpoint");
}
#define NECESITA_FUSE()                                                               \
  if (!HayFuse()) GTEST_SKIP() << "FUSE is not usable here (/dev/fuse, fusermount3)"; \
  if (!apoyo::Existe("mkfs.fat") || !apoyo::Existe("mcopy")) GTEST_SKIP() << "no mtools"

// Mounts Spec (IMAGE[:N]) at Punto in the foreground, runs the shell lines Cuerpo with
// $M the mount point, unmounts and waits for the daemon. Returns Cuerpo's output and
// exit code (the daemon's stderr goes to Punto/../daemon.err).
apoyo::TSalidaProceso ConMontaje(const std::string& Spec, const std::string& Punto,
                                 const std::string& Cuerpo, const std::string& Extra = "",
                                 bool Rw = false) {
  const std::string err = Punto + ".err";
  const std::string s = "mkdir -p " + Q(Punto) + " && " + Q(kCli) + " " + Extra + " mount " +
                        Q(Spec) + " " + Q(Punto) + (Rw ? " --rw" : "") + " -f 2>" + Q(err) +
                        " & pid=$!; "
                        "for i in $(seq 100); do mountpoint -q " +
                        Q(Punto) +
                        " && break; sleep 0.05; done; "
                        "M=" +
                        Q(Punto) + "; ( " + Cuerpo + " ); rc=$?; fusermount3 -u " + Q(Punto) +
                        "; wait $pid; exit $rc";
  return Shell(s);
}

// A FAT16 volume filled by mtools from a small host tree.
std::string VolumenFAT(const TCarpeta& C, int Kib = 16384) {
  const std::string img = C / "f.img", src = C / "src";
  // Mixed-case names, so that every entry carries a long name and shows as written.
  Shell("mkdir -p " + Q(src + "/Docs/Old") + " && echo hello > " + Q(src + "/Hello.txt") +
        " && head -c 300000 /dev/urandom > " + Q(src + "/Docs/Big.bin") + " && echo deep > " +
        Q(src + "/Docs/Old/A long name.txt") + " && mkfs.fat -C -F 16 " + Q(img) + " " +
        std::to_string(Kib) + " >/dev/null && " + kMt + "mcopy -s -i " + Q(img) + " " + Q(src) +
        "/* ::/");
  return img;
}

TEST(Montaje, LecturaComoExtraccion) {
  NECESITA_FUSE();
  TCarpeta c;
  const std::string img = VolumenFAT(c);
  // An MBR disk holding the same kind of volume in partition 1.
  const std::string disco = c / "d.img";
  ASSERT_EQ(
      Shell("truncate -s 20M " + Q(disco) + " && echo 'start=2048, type=6' | sfdisk -q " +
            Q(disco) + " && mkfs.fat -F 16 --offset 2048 " + Q(disco) + " 16384 >/dev/null && " +
            kMt + "mcopy -s -i " + Q(disco) + "@@1M " + Q(c / "src") + "/* ::/")
          .Codigo,
      0);
  struct {
    std::string Imagen, Spec, Sub;  // Sub: the partition's folder inside the mount
  } casos[] = {{img, img + ":1", ""}, {disco, disco, "/1"}};
  for (auto& k : casos) {
    SCOPED_TRACE(k.Spec);
    const std::string x = c / "x", &imagen = k.Imagen;
    Shell("rm -rf " + Q(x) + " && mkdir " + Q(x));
    ASSERT_EQ(apoyo::Ejecuta({"extract", imagen, "1", x}).Codigo, 0);
    auto r =
        ConMontaje(k.Spec, c / "m",
                   "diff -r \"$M" + k.Sub + "\" " + Q(x) + " && find \"$M" + k.Sub +
                       "\" -mindepth 1 | wc -l && ! touch \"$M" + k.Sub + "/new\" 2>/dev/null");
    EXPECT_EQ(r.Codigo, 0) << r.Salida << r.Errores;
    auto ls = apoyo::Ejecuta({"ls", "-R", imagen, "1"});
    size_t lineas = 0;
    for (char ch : ls.Salida) lineas += ch == '\n';
    EXPECT_EQ(r.Salida, std::to_string(lineas) + "\n") << "find and ls -R count alike";
  }
}

TEST(Montaje, EscrituraFATQueFsckYMtoolsAceptan) {
  NECESITA_FUSE();
  if (!apoyo::Existe("fsck.fat")) GTEST_SKIP() << "no fsck.fat";
  TCarpeta c;
  const std::string img = VolumenFAT(c);
  const std::string h = c / "host";
  Shell("mkdir -p " + Q(h + "/tree/inner") + " && head -c 70000 /dev/urandom > " +
        Q(h + "/tree/inner/data.bin") + " && echo one > " + Q(h + "/tree/one.txt") +
        " && printf 'x%.0s' $(seq 5000) > " + Q(h + "/file.txt"));
  // The general edition creates no directories: the tree goes in as files only.
  auto r = ConMontaje(
      img + ":1", c / "m",
      "cp " + Q(h + "/file.txt") + " \"$M/\" && cp " + Q(h + "/tree/one.txt") +
          " \"$M/Docs/\" && mv \"$M/Hello.txt\" \"$M/renamed.txt\" && rm \"$M/Docs/Big.bin\" &&"
          " echo more >> \"$M/renamed.txt\" && cmp \"$M/file.txt\" " +
          Q(h + "/file.txt"),
      "--edition img", true);
  ASSERT_EQ(r.Codigo, 0) << r.Salida << r.Errores;
  EXPECT_EQ(Shell("fsck.fat -n " + Q(img) + " >/dev/null").Codigo, 0)
      << Shell("fsck.fat -n " + Q(img)).Salida;
  const std::string back = c / "back";
  ASSERT_EQ(
      Shell("mkdir " + Q(back) + " && " + kMt + "mcopy -s -n -i " + Q(img) + " '::/*' " + Q(back))
          .Codigo,
      0);
  EXPECT_EQ(Shell("cmp " + Q(back + "/file.txt") + " " + Q(h + "/file.txt")).Codigo, 0);
  EXPECT_EQ(Shell("cat " + Q(back + "/renamed.txt")).Salida, "hello\nmore\n");
  EXPECT_EQ(Shell("cmp " + Q(back + "/Docs/one.txt") + " " + Q(h + "/tree/one.txt")).Codigo, 0);
  EXPECT_NE(Shell("test -e " + Q(back + "/Docs/Big.bin")).Codigo, 0);
  EXPECT_NE(Shell("test -e " + Q(back + "/Hello.txt")).Codigo, 0);
}

TEST(Montaje, VolumenLlenoDaENOSPCYQuedaLimpio) {
  NECESITA_FUSE();
  if (!apoyo::Existe("fsck.fat")) GTEST_SKIP() << "no fsck.fat";
  TCarpeta c;
  const std::string img = c / "f.img";
  Shell("mkfs.fat -C -F 12 " + Q(img) + " 360 >/dev/null && head -c 600000 /dev/urandom > " +
        Q(c / "big"));
  const auto antes = apoyo::LeeFichero(img);
  auto r =
      ConMontaje(img + ":1", c / "m", "cp " + Q(c / "big") + " \"$M/\" 2>&1; echo rc=$?", "", true);
  EXPECT_NE(r.Salida.find("No space left on device"), std::string::npos) << r.Salida;
  EXPECT_EQ(Shell("fsck.fat -n " + Q(img) + " >/dev/null").Codigo, 0)
      << Shell("fsck.fat -n " + Q(img)).Salida;
  EXPECT_EQ(apoyo::LeeFichero(img).size(), antes.size()) << "the image never grows";
}

TEST(Montaje, QubIDEIdaYVuelta) {
  NECESITA_FUSE();
  TCarpeta c;
  const std::string img = c / "ql.img";
  ASSERT_EQ(Shell("python3 " + Q(std::string(SECTORAMA_SOURCE_DIR) + "/tools/make-sample.py") +
                  " " + Q(img))
                .Codigo,
            0);
  Shell("head -c 3000 /dev/urandom > " + Q(c / "blob"));
  auto r = ConMontaje(img, c / "m",
                      "mkdir \"$M/1/NEWDIR\" && cp " + Q(c / "blob") +
                          " \"$M/1/NEWDIR/\" && ls \"$M/1\" \"$M/2\" >/dev/null",
                      "--edition img-ql-en", true);
  ASSERT_EQ(r.Codigo, 0) << r.Salida << r.Errores << Shell("cat " + Q(c / "m.err")).Salida;
  // The command line sees what was written, with the same bytes.
  auto ls = apoyo::Ejecuta({"--edition", "img-ql-en", "ls", "-R", img, "1"});
  EXPECT_NE(ls.Salida.find("NEWDIR"), std::string::npos) << ls.Salida;
  const std::string x = c / "x";
  Shell("mkdir " + Q(x));
  ASSERT_EQ(apoyo::Ejecuta({"--edition", "img-ql-en", "extract", img, "1:NEWDIR", x}).Codigo, 0);
  // QDOS names carry their directory's prefix: the file was made as "blob" in NEWDIR.
  EXPECT_EQ(Shell("cmp " + Q(x + "/NEWDIR/NEWDIR_blob") + " " + Q(c / "blob")).Codigo, 0)
      << Shell("ls -lR " + Q(x)).Salida;
}

TEST(Montaje, ImagenDanadaSeLeeSinColgarse) {
  NECESITA_FUSE();
  TCarpeta c;
  const std::string img = VolumenFAT(c);
  // Scribble over the FAT and the root directory: chains that loop or leave the volume.
  Shell("dd if=/dev/urandom of=" + Q(img) + " bs=512 seek=1 count=60 conv=notrunc 2>/dev/null");
  auto r = ConMontaje(img + ":1", c / "m",
                      "timeout 20 find \"$M\" -type f -exec timeout 5 cat {} + >/dev/null 2>&1; "
                      "test $? -ne 124 && mountpoint -q \"$M\"");
  EXPECT_EQ(r.Codigo, 0) << "the daemon hung or died: " << r.Errores;
}

TEST(Montaje, SinFuseLoDice) {
  if (access("/dev/fuse", F_OK) == 0) GTEST_SKIP() << "/dev/fuse is there";
  TCarpeta c;
  auto r = apoyo::Ejecuta({"mount", c / "none.img", c / "m"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Errores.find("FUSE"), std::string::npos);
}

}  // namespace
