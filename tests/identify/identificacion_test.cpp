// The identification matrix: every sample image against every image class, scheme and
// file system registered in each edition. A row lists who accepts at each layer, so a
// new format that takes another's images shows up here as a changed row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/edicion.h"
#include "core/lector.h"
#include "core/registros.h"
#include "editions/ediciones.h"
#include "tests/filesystems/iso9660/iso_falso.h"
#include "tests/support/amiga_fixture.h"
#include "tests/support/apoyo.h"
#include "tests/support/dsk_fixture.h"
#include "tests/support/hfsplus_fixture.h"
#include "tests/support/ochobits_fixture.h"
#include "tests/support/ql_fixture.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Builds sample disk images and records, for each edition, which image classes, schemes and file
// systems accept them. Muestras lists the recipes; some run shell tools through Hecho, others use
// fixtures or fill the bytes by hand. The matrix test makes each sample once, activates each
// edition in turn, lets Fila probe the layers and compares the row with kEsperado. Fila reads the
// active edition, so that has to be set first. Q quotes a path for the shell and expects no single
// quote inside it.
std::string Q(const std::string& S) { return "'" + S + "'"; }

// Runs a shell line in a fresh folder and returns the bytes of the file it made there.
TBytes Hecho(const std::string& Linea, const std::string& Resultado) {
  apoyo::TCarpeta c;
  // The parentheses make the redirection cover the whole line, not just its last command, and the
  // && keeps it from running elsewhere if the folder cannot be entered.
  auto r = apoyo::Shell("cd " + Q(c.Ruta().string()) + " && (" + Linea + ") >/dev/null 2>&1");
  // A failed tool throws here, so a half-made file never enters the matrix as a sample. The tools'
  // own output is discarded; the message carries the command line to run by hand.
  if (r.Codigo != 0) throw std::runtime_error("sample not made: " + Linea);
  return apoyo::LeeFichero(c / Resultado);
}

// A setting that makes mtools skip its checks of the volume. Being a prefix, it must stand
// directly before the mtools command it is meant for.
const std::string kMt = "MTOOLS_SKIP_CHECK=1 ";
// A FAT volume with one file, as mkfs.fat and mtools make it.
std::string Fat(int Bits, int Kib, const std::string& Img = "v.img",
                const std::string& Extra = "") {
  // A fresh file is created (-C); a disk made before gets the volume at its offset.
  return "mkfs.fat " + std::string(Extra.empty() ? "-C" : "") + " -F " + std::to_string(Bits) +
         " " + Extra + " " + Img + " " + std::to_string(Kib) + " && echo hi > a.txt && " + kMt +
         "mcopy -i " + Img + (Extra.empty() ? "" : "@@1M") + " a.txt ::/";
}

// A 4 MiB NTFS volume as mkntfs makes it, and a file to copy in.
const std::string kNtfs = "echo hi > a.txt && truncate -s 4M v.img && mkntfs -F -q -f v.img";

// A repeatable pattern: with S = 1 the bytes are 1, 8, 15 and so on, wrapping at 256. Since 7 is
// odd, 256 bytes in a row are all different.
TBytes Datos(size_t N, uint8_t S) {
  TBytes d(N);
  for (size_t i = 0; i < N; ++i) d[i] = uint8_t(S + i * 7);
  return d;
}

TBytes VolumenQL() {
  qlfix::TQubIDE v(200, 1, 2);
  // 700 bytes, so the file does not fit in a single 512-byte sector.
  v.Fichero(0, "boot", Datos(700, 1));
  return v.V;
}

// A PC-98 table (IPL1 mark, one FAT16 entry) on a 2 MiB disk of 512-byte sectors.
TBytes Pc98() {
  TBytes d(2 << 20, 0);
  d[0] = 0xEB;
  std::memcpy(&d[4], "IPL1", 4);
  // Stored as 55 AA at the end of the first sector, the same mark an MBR carries, so the MBR's
  // probe has to tell the two tables apart by something else.
  lec::PonLe16(&d[510], 0xAA55);
  // The table lies in the second sector. No volume is written behind its entry, so the sample
  // tests the scheme and not a file system.
  uint8_t* p = &d[512];
  p[0] = 0x80;
  p[1] = 0x21;  // FAT
  p[8] = 0, p[9] = 1;
  lec::PonLe16(p + 10, 1);
  // Exactly 16 bytes, padded with spaces; the terminating zero is not copied.
  std::memcpy(p + 16, "MS-DOS 6.20     ", 16);
  return d;
}

// The "IM" semi-raw kind: a 4608-byte header in front of a FAT12 floppy.
TBytes SemiCrudaIM() {
  TBytes f = Hecho(Fat(12, 1440), "v.img");
  // The header is 9 sectors of 512 bytes, zero but for its two letters. The boot sector therefore
  // sits at byte 4608, and a probe that looks only at byte 0 does not find it.
  TBytes h(4608 + f.size(), 0);
  h[0] = 'I', h[1] = 'M';
  std::copy(f.begin(), f.end(), h.begin() + 4608);
  return h;
}

// One row of the matrix. Nombre is also the key into the expected rows, so renaming a sample means
// renaming it there too.
struct TMuestra {
  const char* Nombre;
  const char* Fichero;  // the host name (extensions take part in detection)
  // Run only when the loop reaches the sample, after the check for the tools, so merely listing
  // the samples starts no program.
  std::function<TBytes()> Hacer;
};

// The order here is also the order of the table printed after a failure. A sample added here needs
// a row for each edition in esperado.inc.
std::vector<TMuestra> Muestras() {
  return {
      {"zeros 1.44M", "z.img", [] { return TBytes(1474560, 0); }},
      {"FAT12 floppy", "f.img", [] { return Hecho(Fat(12, 1440), "v.img"); }},
      {"FAT16", "f.img", [] { return Hecho(Fat(16, 16384), "v.img"); }},
      {"FAT32", "f.img", [] { return Hecho(Fat(32, 34000), "v.img"); }},
      {"MBR + FAT16", "d.img",
       [] {
         // The partition starts at sector 2048, which is the 1 MiB where Fat puts the volume and
         // mcopy looks for it. The 16 MiB volume then ends at 17 MiB, inside the 20 MiB disk.
         return Hecho("truncate -s 20M d.img && echo 'start=2048, type=6' | sfdisk -q d.img && " +
                          Fat(16, 16384, "d.img", "--offset 2048"),
                      "d.img");
       }},
      {"GPT + FAT16", "d.img",
       [] {
         // The +16M matches the 16384 KiB volume, so partition and file system have the same size.
         return Hecho("truncate -s 20M d.img && sgdisk -o -n 1:2048:+16M -t 1:0700 d.img && " +
                          Fat(16, 16384, "d.img", "--offset 2048"),
                      "d.img");
       }},
      {"VHD of FAT16", "d.vhd",
       [] { return Hecho(Fat(16, 16384) + " && qemu-img convert -O vpc v.img d.vhd", "d.vhd"); }},
      {"fixed VHD of FAT16", "d.vhd",
       [] {
         // A fixed VHD is the raw disk with a footer at the end. Its first sector is the FAT
         // volume's own, so probes for plain images can find something to accept as well.
         return Hecho(Fat(16, 16384) + " && qemu-img convert -O vpc -o subformat=fixed v.img d.vhd",
                      "d.vhd");
       }},
      {"QCOW2 of FAT16", "d.qcow2",
       [] { return Hecho(Fat(16, 16384) + " && qemu-img convert -O qcow2 v.img d", "d"); }},
      {"VMDK of FAT16", "d.vmdk",
       [] { return Hecho(Fat(16, 16384) + " && qemu-img convert -O vmdk v.img d", "d"); }},
      {"VDI of FAT16", "d.vdi",
       [] { return Hecho(Fat(16, 16384) + " && qemu-img convert -O vdi v.img d", "d"); }},
      {"VHDX of FAT16", "d.vhdx",
       [] { return Hecho(Fat(16, 16384) + " && qemu-img convert -O vhdx v.img d", "d"); }},
      {"PC-98 table", "d.hdi", Pc98},
      {"semi-raw IM + FAT12", "f.img", SemiCrudaIM},
      {"QubIDE", "hd.img",
       [] {
         return qlfix::DiscoQL({{0, VolumenQL(), 0}}, 1, false);
       }},
      {"QubIDE exchanged", "hd.img",
       [] {
         // The same volume as in the sample above; only the last argument changes, so any
         // difference between the two rows comes from the exchange.
         return qlfix::DiscoQL({{0, VolumenQL(), 0}}, 1, true);
       }},
      {"QL floppy", "fl.img",
       [] {
         qlfix::TDisqueteQL d;
         d.Ficheros = {{"boot_bas", Datos(536, 1)}};
         return qlfix::Disquete(d);
       }},
      {"ZIP", "a.zip", [] { return Hecho("echo hello > a.txt && zip -q a.zip a.txt", "a.zip"); }},
      {"CPC data DSK", "d.dsk",
       [] {
         // The first sector ID tells the two CPC formats apart: 0xC1 for data here, 0x41 for
         // system in the next sample.
         return dskfix::DeCrudo(dskfix::CrudoCPM({{0, "HELLO   TXT", Datos(300, 1)}}), 0xC1, true);
       }},
      {"CPC system DSK (standard layout)", "d.dsk",
       [] { return dskfix::DeCrudo({}, 0x41, false); }},
      {"PCW blank raw", "d.img", [] { return TBytes(184320, 0xE5); }},
      {"YAZE", "d.ydsk",
       [] {
         // The fill with 0xE5, which CP/M reads as unused directory entries, also covers the
         // 128-byte header; that is why the header is cleared before its mark is written.
         TBytes y(128 + 184320, 0xE5);
         std::memset(y.data(), 0, 128);
         std::memcpy(y.data(), "<CPM_Disk>", 10);
         y[16] = 1, y[32] = 36, y[47] = 2;
         return y;
       }},
      {"ISO 9660 Joliet", "cd.iso", isofix::Muestra},
      {"HFS", "mac.hfs",
       [] {
         // hfsutils remembers the current volume in a file under HOME. Pointing HOME at the fresh
         // folder keeps the user's own state out of it.
         return Hecho(
             "export HOME=$PWD && dd if=/dev/zero of=v.hfs bs=1K count=800 && hformat v.hfs && "
             "echo hi > a.txt && hcopy -r a.txt :a.txt && humount",
             "v.hfs");
       }},
      {"HFS Plus hybrid CD (xorriso)", "hfsp.iso",
       [] {
         return Hecho("mkdir d && echo hi > d/a.txt && xorriso -as mkisofs -hfsplus -o p.iso d",
                      "p.iso");
       }},
      {"HFS Plus volume (xorriso)", "v.hfsp",
       [] {
         // The same CD as in the sample above, but only the volume found through its partition map
         // is kept, so the row shows the file system without the ISO around it.
         return hfspfix::VolumenDeAPM(Hecho(
             "mkdir d && echo hi > d/a.txt && xorriso -as mkisofs -hfsplus -o p.iso d", "p.iso"));
       }},
      {"HFS Plus in an HFS wrapper", "w.img",
       [] {
         hfspfix::TConstructor c;
         c.Fichero(2, u"a.txt", Datos(10, 1));
         return hfspfix::Envuelto(c.Imagen());
       }},
      {"APM hybrid CD", "hyb.iso",
       [] {
         // One file with several ways in: ISO 9660 with Joliet and Rock Ridge names, and an HFS
         // volume behind a partition map. More than one probe may rightly accept it.
         return Hecho(
             "mkdir d && echo hi > d/a.txt && genisoimage -quiet -hfs -part -J -r -o "
             "hyb.iso d",
             "hyb.iso");
       }},
      {"NTFS", "n.img", [] { return Hecho(kNtfs + " && ntfscp -f v.img a.txt /a.txt", "v.img"); }},
      {"MBR + NTFS", "d.img",
       [] {
         // kNtfs ends inside the mkntfs command, so this goes on as one more option: the volume
         // records that it starts at sector 2048. dd counts in 512-byte blocks, so seek=2048 puts
         // it there, and notrunc keeps the rest of the 6 MiB disk.
         return Hecho(kNtfs +
                          " -p 2048 && truncate -s 6M d.img && echo 'start=2048, type=7' | "
                          "sfdisk -q d.img && dd if=v.img of=d.img seek=2048 conv=notrunc",
                      "d.img");
       }},
      {"ext4", "linux.img",
       [] {
         // mke2fs often lives in an sbin folder that is not on a user's PATH. The -d option fills
         // the volume from a folder, so nothing has to be mounted.
         return Hecho(
             "mkdir d && echo hi > d/a.txt && PATH=\"$PATH:/sbin:/usr/sbin\" mke2fs -q -F "
             "-t ext4 -d d v.img 4M",
             "v.img");
       }},
      {"MBR + ext2", "d.img",
       [] {
         return Hecho(
             "mkdir d && echo hi > d/a.txt && PATH=\"$PATH:/sbin:/usr/sbin\" mke2fs -q -F "
             "-t ext2 -d d v.img 4M && truncate -s 6M d.img && echo 'start=2048, "
             "type=83' | sfdisk -q d.img && dd if=v.img of=d.img seek=2048 conv=notrunc",
             "d.img");
       }},
      {"exFAT", "x.img",
       [] { return Hecho("truncate -s 8M v.img && mkfs.exfat v.img >/dev/null", "v.img"); }},
      {"MBR + exFAT", "d.img",
       [] {
         // Type 7 is also the type of the MBR + NTFS sample, so the partition type cannot decide
         // between them; the file system probes have to look at the volume.
         return Hecho(
             "truncate -s 8M v.img && mkfs.exfat v.img >/dev/null && truncate -s 10M d.img && "
             "echo 'start=2048, type=7' | sfdisk -q d.img && dd if=v.img of=d.img seek=2048 "
             "conv=notrunc status=none",
             "d.img");
       }},
      {"TR-DOS", "d.trd", ochofix::MuestraTRD},
      {"ADF FFS", "d.adf", adffix::MuestraADF},
      {"ADF OFS international, HD", "d.adf",
       [] { return adffix::DiscoADF({adffix::Fich("a", Datos(600, 1))}, 2, true); }},
      {"RDB hard disk", "d.hdf",
       [] { return adffix::DiscoRDB({adffix::MuestraADF()}, {0x444F5301}); }},
      {"D64", "d.d64", ochofix::MuestraD64},
      {"Dragon DOS", "d.img", ochofix::MuestraDragon},
      {"EPL of Dragon DOS", "d.epl", ochofix::MuestraEPL},
  };
}

// Asks each class of a registry and adds the names of those that accept to R, in registry order.
// If A and C accept while B throws, the result is "A,!B,C".
template <class C>
void Lista(std::string& R, const std::vector<TRegistro<C>>& Registro,
           const std::function<bool(const C&)>& Acepta) {
  std::string l;
  for (auto& r : Registro) {
    bool si = false;
    try {
      // A probe that throws is recorded and the rest still run, so one bad probe changes its row
      // instead of ending the matrix.
      si = Acepta(*r.Clase);
    } catch (const std::exception& e) {
      l += std::string(l.empty() ? "" : ",") + "!" + r.Clase->Clase;  // a probe that throws
      continue;
    }
    if (si) l += std::string(l.empty() ? "" : ",") + r.Clase->Clase;
  }
  // A dash marks a layer nobody accepts, so an empty answer stays visible in the row.
  R += l.empty() ? "-" : l;
}

// "images | scheme's acceptors | file systems of partition 1; 2; ...", each a list of the
// accepting classes in registry order.
std::string Fila(const TBytes& B, const std::string& Fichero) {
  const TEdicion& e = Edicion();
  std::string r;
  Lista<CIm_Virtual>(r, e.ListaImagenes, [&](const CIm_Virtual& C) {
    // Each probe gets a stream of its own, so the position one leaves behind cannot change the
    // next one's answer.
    TMemoryStream m(B, Fichero);
    return C.Detecta(m);
  });
  std::unique_ptr<TImagen> im;
  TMemoryStream m(B, Fichero);
  const CIm_Virtual* ci = TIm_Virtual::Identifica(m);
  try {
    // Create takes ownership of its stream, so it gets a new one instead of m, which lives on the
    // stack.
    im = ci->Create(std::make_unique<TMemoryStream>(B, Fichero));
  } catch (const std::exception& x) {
    // The row ends here but keeps the list of images, so a failure to open can be compared like
    // any other result.
    return r + " | image error: " + x.what();
  }
  r += " | ";
  // Unlike the image probes, the schemes all look through the same opened image.
  Lista<CDisco>(r, e.ListaDiscos, [&](const CDisco& C) { return C.Detecta(*im); });
  std::unique_ptr<TDisco> d;
  try {
    // Opens the bytes again the way the program does, making its own choice of classes. The lists
    // show everyone who would accept; the partitions below come from this choice.
    d = AbreFlujo(std::make_unique<TMemoryStream>(B, Fichero));
  } catch (const std::exception& x) {
    return r + " | open error: " + x.what();
  }
  r += " |";
  for (auto& p : d->Particiones) {
    r += " ";
    // Each partition adds a list closed by a semicolon: two of them, the second unknown, read " |
    // A; -;". A disk without partitions ends at the bar.
    Lista<CSistema>(r, e.ListaSistemas,
                    [&](const CSistema& C) { return C.Detecta(*d, p->Particion()); });
    r += ";";
  }
  return r;
}

// sample -> edition -> expected row.
const std::map<std::string, std::map<std::string, std::string>> kEsperado = {
#include "tests/identify/esperado.inc"
};

TEST(Identificacion, Matriz) {
  for (const char* t : {"mkfs.fat", "mcopy", "sfdisk", "sgdisk", "qemu-img", "zip", "mkntfs",
                        "hformat", "genisoimage", "mkfs.exfat"})
    if (!apoyo::Existe(t)) GTEST_SKIP() << t << " not installed";
  std::string tabla, todo;
  for (auto& m : Muestras()) {
    // Made once and shared by the three editions, so their rows differ only by what each edition
    // registers.
    const TBytes b = m.Hacer();
    for (const TEdicion* e : {&EdicionImg(), &EdicionImgQL(), &EdicionImgQLEn()}) {
      // Must come before Fila, which takes its registries from the active edition; it lasts for
      // one turn of the loop.
      TEdicionTemporal g(*e);
      const std::string fila = Fila(b, m.Fichero);
      todo += "    {\"" + e->Nombre + "\", \"" + fila + "\"},\n";
      auto it = kEsperado.find(m.Nombre);
      // A missing sample or edition gives an empty string. A row always holds at least one bar, so
      // it can never match, and a new sample fails until its row is recorded.
      const std::string esperado =
          it == kEsperado.end() || !it->second.count(e->Nombre) ? "" : it->second.at(e->Nombre);
      EXPECT_EQ(fila, esperado) << m.Nombre << " in " << e->Nombre;
    }
    tabla += "  {\"" + std::string(m.Nombre) + "\", {\n" + todo + "  }},\n";
    // The rows of one sample must not run into the next one's entry.
    todo.clear();
  }
  // EXPECT lets the loop go on after a mismatch, so the table is complete by now. It is written in
  // the syntax of esperado.inc and holds every sample, not just the changed ones.
  if (HasFailure())
    std::cerr << "The matrix as it stands (tests/identify/esperado.inc):\n" << tabla;
}

}  // namespace
