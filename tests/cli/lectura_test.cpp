// The reading commands on images made by mkfs.fat, mtools and zip: opened read-only
// (a read-only or locked image still lists), "not understood" told from "empty", and
// listings that cut, awk and a JSON parser read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <random>

#include "cli/listado.h"
#include "tests/filesystems/fat/fat_apoyo.h"

namespace {

using apoyo::Ejecuta;
using apoyo::TCarpeta;
using fatprueba::M;
using fatprueba::Q;

// The string's bytes without a terminating zero, ready to be written to a file or compared with
// one read back.
std::vector<uint8_t> B(const std::string& S) { return {S.begin(), S.end()}; }

// CORTO.TXT (5 bytes), GRANDE.BIN (12345 bytes), DIR/ and DIR/DENTRO.TXT.
std::string Volumen(const TCarpeta& C) {
  const std::string img = C / "f.img";
  // A fixed label and serial number, so that the JSON test can expect ETIQUETA and 1234-5678.
  fatprueba::Formatea(img, 12, 1440, "-n ETIQUETA -i 12345678");
  apoyo::EscribeFichero(C / "corto", B("corto"));
  // 12345 is not a multiple of the 512-byte cluster. The file takes 25 clusters, or 12800 bytes,
  // so a listing that showed allocated space instead of length would be noticed.
  apoyo::EscribeFichero(C / "grande", std::vector<uint8_t>(12345, 7));
  const std::string i = " -i " + Q(img) + " ";
  for (const std::string& l : {"mmd" + i + "::/DIR", "mcopy" + i + Q(C / "corto") + " ::/CORTO.TXT",
                               "mcopy" + i + Q(C / "grande") + " ::/GRANDE.BIN",
                               "mcopy" + i + Q(C / "corto") + " ::/DIR/DENTRO.TXT"})
    EXPECT_EQ(M(l).Codigo, 0) << l;
  return img;
}

TEST(CliLectura, LoQueLaEdicionNoEntiendeSeDice) {
  FAT_NECESITA_HERRAMIENTAS();
  if (!apoyo::Existe("zip")) GTEST_SKIP() << "zip not installed";
  TCarpeta c;
  apoyo::EscribeFichero(c / "ceros.img", std::vector<uint8_t>(737280));
  apoyo::EscribeFichero(c / "vacio.img", {});
  std::vector<uint8_t> azar(65536);
  // A fixed seed gives the same bytes on every run, so the outcome cannot change by chance.
  std::mt19937 g(7);
  for (auto& b : azar) b = uint8_t(g());
  apoyo::EscribeFichero(c / "azar.img", azar);
  apoyo::EscribeFichero(c / "a.txt", B("zip"));
  ASSERT_EQ(apoyo::Shell("cd " + Q(c.Ruta()) + " && zip -q z.zip a.txt").Codigo, 0);
  // The QL case below opens this volume by its path, c / "f.img".
  const std::string fat = Volumen(c);
  const std::string nada = "no file system recognised on any partition";
  struct {
    std::vector<std::string> Args;
    int Codigo;
    std::string Error;  // found in stderr ("" : stderr empty)
  } casos[] = {
      {{"ls", c / "ceros.img"}, 1, nada + " (edition img)"},
      {{"ls", "-R", "--json", c / "vacio.img"}, 1, nada},
      {{"cat", c / "azar.img", "1:X"}, 1, nada},
      {{"extract", c / "ceros.img", "1", c / "out"}, 1, nada},
      // A ZIP file is read by the QL editions.
      {{"ls", c / "z.zip"}, 1, "; try --edition img-ql or --edition img-ql-en"},
      {{"--edition", "img-ql-en", "ls", c / "z.zip"}, 0, ""},
      // A FAT volume is not, and the general edition is named.
      {{"--edition", "img-ql", "ls", c / "f.img"}, 1, "(edition img-ql); try --edition img\n"},
      // info still describes what it found.
      {{"info", c / "ceros.img"}, 0, ""},
      {{"info", c / "z.zip"}, 0, ""},
  };
  for (auto& k : casos) {
    auto r = Ejecuta(k.Args);
    SCOPED_TRACE(k.Args[k.Args.size() - 1] + ": " + r.Errores);
    EXPECT_EQ(r.Codigo, k.Codigo);
    // An empty Error asks for silence on stderr. It needs its own branch because find("") succeeds
    // on any text.
    if (k.Error.empty())
      EXPECT_EQ(r.Errores, "");
    else
      EXPECT_NE(r.Errores.find(k.Error), std::string::npos);
  }
  // The refused extraction must not leave its destination folder behind.
  EXPECT_FALSE(std::filesystem::exists(c / "out"));
}

TEST(CliLectura, UnaImagenDeSoloLecturaOBloqueadaSeLista) {
  FAT_NECESITA_HERRAMIENTAS();
  TCarpeta c;
  const std::string img = Volumen(c);
  const std::string esperado = Ejecuta({"ls", "-R", img}).Salida;
  // Makes sure the reference listing has real content. Otherwise two runs that both failed would
  // print the same nothing and pass as equal.
  ASSERT_NE(esperado.find("1:DIR/DENTRO.TXT"), std::string::npos);
  // Another program holds the image for writing: reading commands still work, writing
  // ones are refused.
  const int fd = open(img.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Zeroed fields matter here: with l_start and l_len at 0 the lock covers the whole file, and
  // open file description locks require l_pid to be 0.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // The lock belongs to this open file description, so it conflicts with other openings of the
  // image. SETLK returns at once instead of waiting, and the ASSERT stops the test if the lock was
  // not obtained.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  EXPECT_EQ(Ejecuta({"ls", "-R", img}).Salida, esperado);
  EXPECT_EQ(Ejecuta({"cat", img, "1:CORTO.TXT"}).Salida, "corto");
  EXPECT_EQ(Ejecuta({"info", img}).Codigo, 0);
  EXPECT_EQ(Ejecuta({"rm", img, "1:CORTO.TXT"}).Codigo, 1);
  // Closing the descriptor releases the lock, so the part below tests the file mode alone.
  close(fd);
  // A file without write permission: the same.
  ASSERT_EQ(chmod(img.c_str(), 0444), 0);
  auto r = Ejecuta({"ls", "-R", img});
  EXPECT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(r.Salida, esperado);
  EXPECT_EQ(Ejecuta({"extract", img, "1:DIR", c / "out"}).Codigo, 0);
  EXPECT_EQ(apoyo::LeeFichero(c / "out/DIR/DENTRO.TXT"), B("corto"));
}

// Splits a line at runs of spaces.
std::vector<std::string> Campos(const std::string& L) {
  std::vector<std::string> r;
  size_t i = 0;
  while ((i = L.find_first_not_of(' ', i)) != std::string::npos) {
    size_t j = L.find(' ', i);
    // For the last field j is npos. substr then stops at the end of the line, and the next search,
    // starting at npos, finds nothing and ends the loop.
    r.push_back(L.substr(i, j - i));
    i = j;
  }
  return r;
}

TEST(CliLectura, ListadoEnColumnas) {
  FAT_NECESITA_HERRAMIENTAS();
  TCarpeta c;
  const std::string img = Volumen(c);
  auto r = Ejecuta({"ls", "-R", img});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  std::vector<std::string> lineas;
  for (size_t i = 0, j; (j = r.Salida.find('\n', i)) != std::string::npos; i = j + 1)
    lineas.push_back(r.Salida.substr(i, j - i));
  ASSERT_EQ(lineas.size(), 4u) << r.Salida;
  // Indexed by the fifth field, the path with its partition number, so the checks below do not
  // depend on the order of the listing.
  std::map<std::string, std::vector<std::string>> por;
  for (auto& l : lineas) {
    auto f = Campos(l);
    // Type, size, date, time and path. The count holds because no name on this volume has a space,
    // and it must be checked before f[4] is read.
    ASSERT_EQ(f.size(), 5u) << l;
    por[f[4]] = f;
    // Every line has its fields at the same columns.
    EXPECT_EQ(l.size() - f[4].size(), lineas[0].size() - Campos(lineas[0])[4].size()) << l;
  }
  EXPECT_EQ(por["1:GRANDE.BIN"][1], "12345");
  EXPECT_EQ(por["1:CORTO.TXT"][1], "5");
  EXPECT_EQ(por["1:DIR"][0], "d");
  // A directory shows a dash for its size instead of leaving a gap, which keeps the field count
  // the same for awk.
  EXPECT_EQ(por["1:DIR"][1], "-");
  EXPECT_EQ(por["1:DIR/DENTRO.TXT"][0], "f");
  EXPECT_EQ(por["1:CORTO.TXT"][2].size(), 10u);  // YYYY-MM-DD
  EXPECT_EQ(por["1:CORTO.TXT"][3].size(), 8u);   // HH:MM:SS
}

TEST(CliLectura, NombresEscapadosComoLsB) {
  // Control characters and bytes that are not valid UTF-8 become a short escape or three octal
  // digits per byte: 0x7f is 177, and c2 85 is 302 205. That pair is valid UTF-8 but encodes a
  // control character, so it is escaped while ñ passes unchanged. The backslash is doubled so that
  // it cannot be mistaken for the start of an escape.
  const std::pair<std::string, std::string> casos[] = {
      {"plain.txt", "plain.txt"},
      {"a b", "a b"},
      {"a\nb", "a\\nb"},
      {"tab\there", "tab\\there"},
      {"back\\slash", "back\\\\slash"},
      {std::string("\x01\x7f", 2), "\\001\\177"},
      {"ñandú", "ñandú"},
      {"\xc2\x85", "\\302\\205"},  // C1 control NEL
      {"bad\xff", "bad\\377"},
  };
  for (auto& [dentro, fuera] : casos) EXPECT_EQ(NombreEscapado(dentro), fuera) << dentro;
}

TEST(CliLectura, JsonQueSeLeeDeVuelta) {
  FAT_NECESITA_HERRAMIENTAS();
  TCarpeta c;
  const std::string img = Volumen(c);
  auto r = Ejecuta({"ls", "-R", "--json", img});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  auto j = nlohmann::json::parse(r.Salida);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 4u);
  std::map<std::string, nlohmann::json> por;
  // In JSON the path has no "1:" in front; the partition number is a field of its own.
  for (auto& e : j) por[e["path"]] = e;
  // Null, where the text listing has a dash, keeps a directory apart from an empty file.
  EXPECT_TRUE(por["DIR"]["size"].is_null());
  EXPECT_EQ(por["DIR"]["type"], "dir");
  EXPECT_EQ(por["GRANDE.BIN"]["size"], 12345);
  EXPECT_EQ(por["DIR/DENTRO.TXT"]["name"], "DENTRO.TXT");
  EXPECT_EQ(por["DIR/DENTRO.TXT"]["partition"], 1);
  // Ten characters of date, one separator and eight of time.
  EXPECT_EQ(por["CORTO.TXT"]["mtime"].get<std::string>().size(), 19u);

  r = Ejecuta({"info", "--json", img});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  auto i = nlohmann::json::parse(r.Salida);
  EXPECT_EQ(i["image"]["sector_size"], 512);
  // The file itself is writable. The value is true because info opens the image for reading only.
  EXPECT_EQ(i["image"]["read_only"], true);
  ASSERT_EQ(i["partitions"].size(), 1u);
  auto& p = i["partitions"][0];
  EXPECT_EQ(p["number"], 1);
  // There is no partition table: the volume starts at sector 0 and fills the image, 2880 sectors
  // of 512 bytes, or 1440 KiB.
  EXPECT_EQ(p["first_sector"], 0);
  EXPECT_EQ(p["sectors"], 2880);
  EXPECT_EQ(p["filesystem"]["class"], "TSis_VFAT");
  EXPECT_EQ(p["fat"]["type"], 12);
  EXPECT_EQ(p["fat"]["label"], "ETIQUETA");
  EXPECT_EQ(p["fat"]["serial"], "1234-5678");
  EXPECT_EQ(p["fat"]["cluster_size"], 512);
  // mtools' own count of the free bytes.
  auto m = M("minfo -i " + Q(img) + " :: ; mdir -i " + Q(img) + " ::/");
  const size_t k = m.Salida.find(" bytes free");
  ASSERT_NE(k, std::string::npos) << m.Salida;
  std::string libre;
  // mdir splits the number into groups with spaces, as in "1 234 567 bytes free". The loop goes
  // from the start of that line to the words and keeps just the digits, giving 1234567.
  for (size_t x = m.Salida.rfind('\n', k) + 1; x < k; ++x)
    if (isdigit(static_cast<unsigned char>(m.Salida[x]))) libre += m.Salida[x];
  EXPECT_EQ(p["free"].get<uint64_t>(), std::stoull(libre));
  EXPECT_EQ(p["size"].get<uint64_t>() % 512, 0u);
}

}  // namespace

namespace {

// A host file's modification time as `ls` shows an entry's date (local time).
std::string Hora(const std::string& Ruta) {
  struct stat st {};
  // A word that can never equal a date, so a file that was not extracted shows up as a failed
  // comparison.
  if (stat(Ruta.c_str(), &st) != 0) return "missing";
  struct tm t {};
  localtime_r(&st.st_mtime, &t);
  char b[32];
  strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &t);
  return b;
}

TEST(CliLectura, LaExtraccionConservaLasFechas) {
  FAT_NECESITA_HERRAMIENTAS();
  if (!apoyo::Existe("zip")) GTEST_SKIP() << "zip not installed";
  TCarpeta c;
  const std::string img = c / "f.img";
  fatprueba::Formatea(img, 12, 1440);
  apoyo::EscribeFichero(c / "viejo", B("viejo"));
  // An even number of seconds, because FAT keeps modification times in steps of two seconds and an
  // odd one would not come back the same.
  ASSERT_EQ(apoyo::Shell("touch -d '1999-12-31 23:59:58' " + Q(c / "viejo")).Codigo, 0);
  const std::string i = " -i " + Q(img) + " ";
  // The directory is dated by mtools from SOURCE_DATE_EPOCH (2001-02-03 04:05:06 UTC).
  ASSERT_EQ(M("SOURCE_DATE_EPOCH=981173106 mmd" + i + "::/DIR").Codigo, 0);
  // -m makes mcopy keep the host file's time; without it the entry would get the time of the copy.
  ASSERT_EQ(M("mcopy -m" + i + Q(c / "viejo") + " ::/DIR/VIEJO.TXT").Codigo, 0);
  ASSERT_EQ(M("mcopy -m" + i + Q(c / "viejo") + " ::/RAIZ.TXT").Codigo, 0);
  auto r = Ejecuta({"ls", "-R", "--json", img});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  std::map<std::string, std::string> fecha;
  for (auto& e : nlohmann::json::parse(r.Salida)) {
    std::string f = e["mtime"];
    // Position 10 holds the separator between date and time. A space there gives the format that
    // Hora returns.
    f[10] = ' ';
    fecha[e["path"]] = f;
  }
  // Checked against the known date first, so that the loop below does not merely compare one wrong
  // date with another.
  ASSERT_EQ(fecha["DIR/VIEJO.TXT"], "1999-12-31 23:59:58");
  r = Ejecuta({"extract", img, "1", c / "out"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  // DIR is among the paths. Creating a file in a folder changes the folder's time, so its date
  // survives only if it is set after its contents are written.
  for (auto& [ruta, f] : fecha) EXPECT_EQ(Hora(c / ("out/" + ruta)), f) << ruta;
  // The day and hour are left out because they depend on the time zone: 04:05 UTC on the 3rd is
  // still the 2nd in part of the world.
  EXPECT_EQ(fecha["DIR"].substr(0, 8), "2001-02-");

  // A ZIP member's folder has no date of its own: it keeps the time of the extraction.
  std::filesystem::create_directories(c / "z/sub");
  apoyo::EscribeFichero(c / "z/sub/a.txt", B("a"));
  // -D leaves directory entries out of the archive, so sub exists only as part of the member's
  // path and brings no date.
  ASSERT_EQ(apoyo::Shell("cd " + Q(c / "z") + " && zip -q -D ../z.zip sub/a.txt").Codigo, 0);
  const time_t antes = time(nullptr);
  r = Ejecuta({"--edition", "img-ql", "extract", c / "z.zip", "1", c / "zout"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  struct stat st {};
  ASSERT_EQ(stat((c / "zout/sub").c_str(), &st), 0);
  // Both times are in whole seconds and the extraction may end within the same one, so equal
  // values are accepted.
  EXPECT_GE(st.st_mtime, antes);
}

}  // namespace

namespace {

TEST(CliLectura, InfoJsonDaElTipoDeCadaParticion) {
  if (!apoyo::Existe("sfdisk")) GTEST_SKIP() << "sfdisk not installed";
  TCarpeta c;
  const std::string mbr = c / "mbr.img", gpt = c / "gpt.img";
  // The \\n reaches the shell as two characters, and printf turns them into a line break for
  // sfdisk. The second partition starts where the first ends: 2048 + 4096 = 6144.
  for (auto& [img, tabla] : std::vector<std::pair<std::string, std::string>>{
           {mbr, "label: dos\\nstart=2048, size=4096, type=c\\nstart=6144, size=4096, type=83\\n"},
           {gpt,
            "label: gpt\\nstart=2048, size=4096, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\\n"
            "start=6144, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\\n"}}) {
    // truncate gives a file of zeros, so the partitions contain no file system. They are still
    // listed, with their type, and recognised is false.
    ASSERT_EQ(apoyo::Shell("truncate -s 8M " + Q(img)).Codigo, 0);
    ASSERT_EQ(apoyo::Shell("printf '" + tabla + "' | sfdisk -q " + Q(img)).Codigo, 0);
  }
  // An MBR type is shown as two upper-case hexadecimal digits, so c becomes 0x0C. A GPT type is
  // shown as its full GUID.
  const std::pair<std::string, std::vector<std::string>> casos[] = {
      {mbr, {"0x0C", "0x83"}},
      {gpt, {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "0FC63DAF-8483-4772-8E79-3D69D8477DE4"}}};
  for (auto& [img, tipos] : casos) {
    auto r = Ejecuta({"info", "--json", img});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    auto j = nlohmann::json::parse(r.Salida);
    ASSERT_EQ(j["partitions"].size(), 2u) << r.Salida;
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(j["partitions"][i]["type"], tipos[i]);
      EXPECT_EQ(j["partitions"][i]["first_sector"], i == 0 ? 2048 : 6144);
      EXPECT_EQ(j["partitions"][i]["sectors"], 4096);
      EXPECT_EQ(j["partitions"][i]["recognised"], false);
    }
  }
}

}  // namespace

namespace {

TEST(CliLectura, ComillasYBarrasEnJsonYEnTexto) {
  if (!apoyo::Existe("python3")) GTEST_SKIP() << "python3 not installed";
  TCarpeta c;
  const std::string z = c / "raros.zip";
  // Python writes the names straight into the archive, so no host files with such names are
  // needed. The four backslashes are two for Python and end as a single one in the name.
  ASSERT_EQ(apoyo::Shell("python3 -c " +
                         Q("import zipfile,sys\n"
                           "with zipfile.ZipFile(sys.argv[1],'w') as f:\n"
                           "  for n in ['q\"uote','back\\\\slash','\\u00f1and\\u00fa']:\n"
                           "    f.writestr(n, b'x')\n") +
                         " " + Q(z))
                .Codigo,
            0);
  auto r = Ejecuta({"--edition", "img-ql", "ls", "--json", z});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  std::set<std::string> nombres;
  for (auto& e : nlohmann::json::parse(r.Salida)) nombres.insert(e["name"].get<std::string>());
  // Parsing undoes the JSON escapes, so the names must come back exactly as they were stored, with
  // one backslash.
  EXPECT_EQ(nombres, (std::set<std::string>{"q\"uote", "back\\slash", "ñandú"}));
  r = Ejecuta({"--edition", "img-ql", "ls", z});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  // In the text listing the quote stays as it is and the backslash is doubled. The line break at
  // the end of each string shows that nothing follows the name.
  for (const char* l : {"1:q\"uote\n", "1:back\\\\slash\n", "1:ñandú\n"})
    EXPECT_NE(r.Salida.find(l), std::string::npos) << l << " in " << r.Salida;
}

}  // namespace
