// ZIP archives as file systems, made at test time by Info-ZIP zip and Python's zipfile.
#include "filesystems/zip/zip.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/edicion.h"
#include "core/opciones.h"
#include "core/sistema_no.h"
#include "core/transferencia.h"
#include "editions/ediciones.h"
#include "tests/support/apoyo.h"
#include "tests/support/ql_apoyo.h"

using namespace qlfix;

namespace {

// Runs a Python script that writes the archive "a.zip" in C; returns its bytes.
std::vector<uint8_t> ConPython(const apoyo::TCarpeta& C, const std::string& Script) {
  // The script runs with the folder as its working directory, which is why it can name "a.zip"
  // without a path. A failure is reported with EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  apoyo::EscribeFichero(C / "hace.py", std::vector<uint8_t>(Script.begin(), Script.end()));
  auto r = apoyo::Shell("cd '" + C.Ruta().string() + "' && python3 hace.py");
  EXPECT_EQ(r.Codigo, 0) << r.Errores;
  return apoyo::LeeFichero(C / "a.zip");
}

// The header packs to 64 bytes: 14 of numbers, 2 of name length, 36 of name and 12 of trailing
// fields. Its length, 1064, counts those 64 plus the 1000 bytes of data. The full block declares
// 72 bytes (4 of "QDOS", 4 more, then the header), the short forms 26 (4 + 14 and 4 + 4), and
// "cut" only 20, too few for a header. Tests rely on these sizes.
const char* kQdos = R"(
import zipfile, struct
hdr = struct.pack('>IBBII', 1064, 0, 1, 0x1000, 0) + struct.pack('>H', 4) + b'prog'.ljust(36, b'\0')
hdr += struct.pack('>IHHI', 0x12345678, 7, 0, 0)
assert len(hdr) == 64
def info(name, extra):
    i = zipfile.ZipInfo(name, date_time=(2021, 3, 14, 15, 9, 26))
    i.compress_type = zipfile.ZIP_DEFLATED
    i.extra = extra
    return i
with zipfile.ZipFile('a.zip', 'w') as z:
    # Another field first, then the QDOS one: ID 4A FB, size, "QDOS", 4 bytes, header.
    other = struct.pack('<HH', 0x7777, 3) + b'abc'
    z.writestr(info('with_qdos', other + b'\x4a\xfb' + struct.pack('<H', 72) + b'QDOS02\0\0' + hdr), b'data' * 250)
    z.writestr(info('plain', b''), b'hello')
    zh = b'QZHD' + hdr[:14]
    zv = b'QZVR' + b'\0\0' + b'\x00\x2a'
    z.writestr(info('short_forms', b'\x4a\xfb' + struct.pack('<H', 26) + zh + zv), b'xyz')
    # A QDOS block cut short by the end of the extra field.
    z.writestr(info('cut', b'\x4a\xfb' + struct.pack('<H', 20) + b'QDOS' + hdr[:16]), b'cut')
    s = zipfile.ZipInfo('stored.bin', date_time=(1999, 12, 31, 23, 59, 58))
    z.writestr(s, bytes(range(256)) * 40)
)";

}  // namespace

TEST(Zip, TreeFromInfoZip) {
  if (!apoyo::Existe("zip")) GTEST_SKIP() << "zip is not installed";
  apoyo::TCarpeta c;
  // The second zip call replaces a/d.txt with a stored copy, so the archive mixes stored and
  // deflated members. Docs and DOCS are two folders only on a host file system that tells case
  // apart.
  auto r =
      apoyo::Shell("cd '" + c.Ruta().string() +
                   "' && mkdir -p a/b e Docs DOCS && echo c > a/b/c.txt && seq 1 20000 > a/d.txt"
                   " && echo 1 > Docs/x && echo 2 > DOCS/y"
                   " && zip -q -r a.zip a e Docs DOCS && zip -q -0 a.zip a/d.txt");
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  TEdicionTemporal g(EdicionImgQLEn());
  auto D = Abre(apoyo::LeeFichero(c / "a.zip"), false);
  TSistema& s = *D->Particiones.at(0);
  ASSERT_NE(dynamic_cast<TSis_Zip*>(&s), nullptr);
  auto arbol = Arbol(s.Root());
  // "e/" is only a directory record, and an empty directory all the same; Docs and DOCS
  // are one directory, named as first met.
  const auto tamano = std::to_string(apoyo::LeeFichero(c / "a/d.txt").size());
  // A size of 2 is one character and the newline that echo adds. The a/d.txt size is taken from
  // the host file instead of being written here.
  EXPECT_EQ(arbol, (std::vector<std::string>{"a/", "  b/", "    c.txt:2", "  d.txt:" + tamano, "e/",
                                             "Docs/", "  x:2", "  y:2"}));
  const TOpciones h{false, TTipoCab::Ninguna};
  EXPECT_EQ(Lee(En(s, "a/d.txt"), h), apoyo::LeeFichero(c / "a/d.txt"));
  TLineas p;
  s.LeerProps(p);
  EXPECT_EQ(p, TLineas{"System=ZIP file"});
  TMemoryStream f;
  // The file system is read-only: adding and deleting both throw, so neither call alters the
  // archive opened here.
  EXPECT_THROW(s.Root().EscribeEn(f, "x", h), ESistema);
  EXPECT_THROW(En(s, "a/d.txt").Borra(), ESistema);
}

TEST(Zip, QdosHeadersFromExtraFields) {
  if (!apoyo::Existe("python3")) GTEST_SKIP();
  apoyo::TCarpeta c;
  auto bytes = ConPython(c, kQdos);
  TEdicionTemporal g(EdicionImgQL());
  auto D = Abre(bytes, false);
  TSistema& s = *D->Particiones.at(0);
  ASSERT_NE(dynamic_cast<TSis_Zip*>(&s), nullptr);
  TArchivo& q = En(s, "with_qdos");
  // Long counts the member's data alone, 1000, and not the 1064 held in the header.
  EXPECT_EQ(q.Long, 1000);
  // ZIP's basic time field counts seconds in steps of two. The script uses even seconds, 26 and
  // 58, so the times come back exactly; an odd one would not.
  EXPECT_EQ(MomentoATexto(q.Momento), "2021-03-14 15:09:26");
  EXPECT_EQ(MomentoATexto(En(s, "stored.bin").Momento), "1999-12-31 23:59:58");
  {
    const TOpciones h{false, TTipoCab::Ninguna};
    EXPECT_EQ(Lee(q, h).size(), 1000u);
  }
  // With the first option set, reading puts the 64-byte header before the data: 64 + 1000 = 1064
  // bytes.
  const TOpciones h{true, TTipoCab::Ninguna};
  auto r = Lee(q, h);
  ASSERT_EQ(r.size(), 1064u);
  // Numbers are big-endian: 1064 is 0x428, giving 0, 0, 4, 0x28. Then come the 0 and the type 1,
  // and the two high bytes of 0x1000, both zero.
  EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 8),
            (std::vector<uint8_t>{0, 0, 4, 0x28, 0, 1, 0, 0}));
  EXPECT_EQ(std::string(r.begin() + 16, r.begin() + 20), "prog");
  EXPECT_EQ(std::string(r.begin() + 64, r.begin() + 68), "data");
  // No QDOS field: 64 zeros in front.
  auto p = Lee(En(s, "plain"), h);
  EXPECT_EQ(p.size(), 69u);
  EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 64), std::vector<uint8_t>(64, 0));
  // QZHD gives the first 14 bytes, QZVR the version at 56.
  auto z = Lee(En(s, "short_forms"), h);
  ASSERT_EQ(z.size(), 67u);
  EXPECT_EQ(z[3], 0x28);
  EXPECT_EQ(z[5], 1);
  EXPECT_EQ(z[14], 0);  // beyond the 14 bytes: zero
  // 0x2A is the last of the four bytes that follow "QZVR" in the script, and it lands on the low
  // byte of the version.
  EXPECT_EQ(z[57], 0x2A);
  // A block that would reach past the field's end is not taken.
  auto k = Lee(En(s, "cut"), h);
  EXPECT_EQ(std::vector<uint8_t>(k.begin(), k.begin() + 64), std::vector<uint8_t>(64, 0));
}

TEST(Zip, ExtraFieldScanStaysInsideTheField) {
  // Every prefix of a field list is scanned without reading past it.
  std::vector<uint8_t> x = {0x4A, 0xFB, 72, 0, 'Q', 'D', 'O', 'S', 0, 0, 0, 0};
  // The header bytes run from 1 to 64, so a first byte of 1 means it was taken and 0 means an
  // empty one.
  for (int i = 0; i < 64; ++i) x.push_back(uint8_t(i + 1));
  x.insert(x.end(), {0x01, 0x02, 0xFF, 0xFF});  // a field claiming 65535 bytes
  for (size_t n = 0; n <= x.size(); ++n) {
    // The prefix gets a vector of its own, so a read beyond n leaves its buffer instead of quietly
    // finding the next bytes of x.
    std::vector<uint8_t> p(x.begin(), x.begin() + long(n));
    const auto h = TSis_Zip::CabeceraQDOS(p);
    // The header is complete after 4 + 8 + 64 = 76 bytes: n = 75 gives zeros, n = 76 the header.
    // From 77 to 80 the oversized last field must not undo what was found.
    EXPECT_EQ(h.B[0], n >= 76 ? 1 : 0) << n;
  }
}

TEST(Zip, BrokenArchivesAndMembersFailWithAMessage) {
  if (!apoyo::Existe("python3")) GTEST_SKIP();
  apoyo::TCarpeta c;
  auto bytes = ConPython(c, kQdos);
  TEdicionTemporal g(EdicionImgQLEn());
  {
    // Cut in the middle: no central directory, the archive does not open.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
    auto D = Abre(cut, false);
    // A failed open still yields a partition: a TSis_No that carries the message. The rfind from
    // position 0 tests only whether the text begins with "ZIP: ".
    auto* no = dynamic_cast<TSis_No*>(D->Particiones.at(0).get());
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(no->Error().rfind("ZIP: ", 0), 0u) << no->Error();
  }
  // A damaged byte inside the stored member: its CRC no longer matches.
  const std::string pat(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // stored.bin is the only member written without compression, so its run of bytes 0 to 255 can be
  // found as it stands in the archive.
  std::string patron;
  for (int i = 0; i < 256; ++i) patron += char(i);
  const size_t o = pat.find(patron);
  ASSERT_NE(o, std::string::npos);
  // The member is 256 * 40 = 10240 bytes long, so offset 300 is well inside its data. The XOR with
  // a nonzero value is sure to change the byte, while the directory and the other members stay
  // intact.
  bytes[o + 300] ^= 0x55;
  auto D = Abre(bytes, false);
  TSistema& s = *D->Particiones.at(0);
  const TOpciones h{false, TTipoCab::Ninguna};
  EXPECT_THROW(Lee(En(s, "stored.bin"), h), ESistema);
  // Damage to one member must not stop another from being read.
  EXPECT_EQ(Lee(En(s, "with_qdos"), h).size(), 1000u);
}

TEST(Zip, ThroughTheCommandLine) {
  if (!apoyo::Existe("python3")) GTEST_SKIP();
  apoyo::TCarpeta c;
  auto bytes = ConPython(c, kQdos);
  std::filesystem::create_directory(c / "out");
  auto r = apoyo::Ejecuta({"--edition", "img-ql", "ls", "-R", "--json", c / "a.zip"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_NE(r.Salida.find("\"path\":\"with_qdos\""), std::string::npos) << r.Salida;
  EXPECT_NE(r.Salida.find("\"mtime\":\"2021-03-14T15:09:26\""), std::string::npos);
  r = apoyo::Ejecuta(
      {"--edition", "img-ql-en", "--headers", "extract", c / "a.zip", "1:with_qdos", c / "out"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(apoyo::LeeFichero(c / "out/with_qdos").size(), 1064u);
  // The English edition is chosen here because the check below looks for the message in that
  // language.
  r = apoyo::Ejecuta({"--edition", "img-ql-en", "rm", c / "a.zip", "1:plain"});
  EXPECT_NE(r.Codigo, 0);
  EXPECT_NE(r.Errores.find("Not implemented"), std::string::npos) << r.Errores;
}
