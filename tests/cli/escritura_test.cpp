// The command line's writing paths on FAT volumes made by mkfs.fat and mtools: nothing
// on the host replaced unasked, nothing deleted without -r, nothing written when an
// input is missing, and every failure an exit code. And the per-file flush of an
// insertion, seen through a stream that keeps its writes until Flush.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/edicion.h"
#include "core/registros.h"
#include "core/transferencia.h"
#include "editions/ediciones.h"
#include "tests/filesystems/fat/fat_apoyo.h"

namespace {

using apoyo::Ejecuta;
using apoyo::TCarpeta;
using fatprueba::Fsck;
using fatprueba::M;
using fatprueba::Q;

std::vector<uint8_t> B(const std::string& S) { return {S.begin(), S.end()}; }

// A.TXT, DIR/{A.TXT, B.TXT}, LARGO/{<200 x é>, OTRO.TXT}.
void Volumen(const TCarpeta& C, const std::string& Img) {
  fatprueba::Formatea(Img, 12, 1440);
  apoyo::EscribeFichero(C / "a", B("imagen"));
  apoyo::EscribeFichero(C / "b", B("bbb"));
  std::string largo;
  for (int i = 0; i < 200; ++i) largo += "é";
  const std::string i = " -i " + Q(Img) + " ";
  for (const std::string& l :
       {"mmd" + i + "::/DIR ::/LARGO", "mcopy" + i + Q(C / "a") + " ::/A.TXT",
        "mcopy" + i + Q(C / "a") + " ::/DIR/A.TXT", "mcopy" + i + Q(C / "b") + " ::/DIR/B.TXT",
        "mcopy" + i + Q(C / "a") + " " + Q("::/LARGO/" + largo),
        "mcopy" + i + Q(C / "b") + " ::/LARGO/OTRO.TXT"})
    ASSERT_EQ(M(l).Codigo, 0) << l;
}

TEST(CliEscritura, LaExtraccionNoReemplazaNadaSinPermiso) {
  FAT_NECESITA_HERRAMIENTAS();
  TCarpeta c;
  const std::string img = c / "f.img";
  Volumen(c, img);
  apoyo::EscribeFichero(c / "fuera", B("intacto"));
  std::filesystem::create_directories(c / "x");
  ASSERT_EQ(link((c / "fuera").c_str(), (c / "x/A.TXT").c_str()), 0);
  struct {
    std::vector<std::string> Args;
    int Codigo;
    std::string Error;  // found in stderr
  } casos[] = {
      // A missing DESTDIR is made, with its parents.
      {{"extract", img, "1:A.TXT", "1:DIR", c / "nuevo/sub"}, 0, ""},
      // An existing file (here a hard link to a file outside) is refused...
      {{"extract", img, "1:A.TXT", c / "x"}, 1, "File exists"},
      // ...and replaced by a new file with --overwrite, the outside file untouched.
      {{"--overwrite", "extract", img, "1:A.TXT", c / "x"}, 0, ""},
      // A second extraction of a directory merges into the first.
      {{"--overwrite", "extract", img, "1:DIR", c / "nuevo/sub"}, 0, ""},
      // Two entries of one host name: both extracted, the second under a numbered name
      // the command names.
      {{"extract", img, "1:A.TXT", "1:DIR/A.TXT", c / "doble"},
       0,
       "\"A.TXT\" y \"DIR/A.TXT\" se extraerían con el mismo nombre; el segundo se guarda como "
       "\"A (2).TXT\""},
      // A name too long for the host fails alone; the next entry is extracted.
      {{"extract", img, "1:LARGO", c / "largo"}, 1, "File name too long"},
  };
  for (auto& k : casos) {
    auto r = Ejecuta(k.Args);
    SCOPED_TRACE(k.Args[k.Args.size() - 2] + ": " + r.Errores);
    EXPECT_EQ(r.Codigo, k.Codigo);
    EXPECT_NE(r.Errores.find(k.Error), std::string::npos);
  }
  EXPECT_EQ(apoyo::LeeFichero(c / "nuevo/sub/A.TXT"), B("imagen"));
  EXPECT_EQ(apoyo::LeeFichero(c / "nuevo/sub/DIR/B.TXT"), B("bbb"));
  EXPECT_EQ(apoyo::LeeFichero(c / "x/A.TXT"), B("imagen"));
  EXPECT_EQ(apoyo::LeeFichero(c / "fuera"), B("intacto"));
  struct stat st {};
  ASSERT_EQ(stat((c / "fuera").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(apoyo::LeeFichero(c / "doble/A.TXT"), B("imagen"));
  EXPECT_TRUE(std::filesystem::exists(c / "doble/A (2).TXT"));
  EXPECT_EQ(apoyo::LeeFichero(c / "largo/LARGO/OTRO.TXT"), B("bbb"));
}

TEST(CliEscritura, BorrarEInsertarNoDestruyenSinQueSeDiga) {
  FAT_NECESITA_HERRAMIENTAS();
  TCarpeta c;
  const std::string img = c / "f.img";
  Volumen(c, img);
  std::filesystem::create_directories(c / "h");
  apoyo::EscribeFichero(c / "h/A.TXT", B("nuevo"));
  apoyo::EscribeFichero(c / "h/DIR", B("un fichero"));
  apoyo::EscribeFichero(c / "h/C.TXT", B("c"));
  const std::vector<uint8_t> antes = apoyo::LeeFichero(img);
  struct {
    std::vector<std::string> Args;
    std::string Error;
  } rechazos[] = {
      {{"rm", img, "1:A.TXT", "1:DIR"}, "directory not empty"},
      {{"insert", img, "1", c / "h/A.TXT"}, "A.TXT"},
      {{"--overwrite", "insert", img, "1", c / "h/DIR"}, "Ya existe un directorio"},
      {{"insert", img, "1", c / "h/C.TXT", c / "h/falta"}, "No such file or directory"},
  };
  for (auto& k : rechazos) {
    auto r = Ejecuta(k.Args);
    SCOPED_TRACE(r.Errores);
    EXPECT_EQ(r.Codigo, 1);
    EXPECT_NE(r.Errores.find(k.Error), std::string::npos);
    EXPECT_EQ(apoyo::LeeFichero(img), antes) << "a refused command wrote to the image";
  }
  auto r = Ejecuta({"rm", "-r", img, "1:DIR"});
  EXPECT_EQ(r.Codigo, 0) << r.Errores;
  r = Ejecuta({"--overwrite", "insert", img, "1", c / "h/A.TXT", c / "h/C.TXT"});
  EXPECT_EQ(r.Codigo, 0) << r.Errores;
  EXPECT_EQ(Fsck(img), "");
  EXPECT_EQ(M("mtype -i " + Q(img) + " ::/A.TXT").Salida, "nuevo");
  EXPECT_NE(M("mdir -i " + Q(img) + " ::/DIR").Codigo, 0);
}

TEST(CliEscritura, UnaInsercionGrandeNoAgotaLosDescriptores) {
  FAT_NECESITA_HERRAMIENTAS();
  TCarpeta c;
  const std::string img = c / "f.img";
  fatprueba::Formatea(img, 16, 16384);
  std::string lista;
  for (int i = 0; i < 200; ++i) {
    const std::string h = c / ('h' + std::to_string(i));
    apoyo::EscribeFichero(h, B("x"));
    lista += ' ' + Q(h);
  }
  // Far fewer descriptors than files: the host files are checked and inserted one by one.
  auto r = apoyo::Shell("ulimit -n 48; " + Q(SECTORAMA_CLI) + " insert " + Q(img) + " 1" + lista +
                        " 2>&1");
  EXPECT_EQ(r.Codigo, 0) << r.Salida;
  EXPECT_EQ(Fsck(img), "");
  EXPECT_EQ(M("mtype -i " + Q(img) + " ::/h199").Salida, "x");
}

TEST(CliEscritura, UnaSalidaQueNoSePuedeEscribirEsUnError) {
  FAT_NECESITA_HERRAMIENTAS();
  TCarpeta c;
  const std::string img = c / "f.img";
  Volumen(c, img);
  const std::string cli = Q(SECTORAMA_CLI) + " ";
  for (const std::string& l :
       {"ls -R " + Q(img), "cat " + Q(img) + " 1:A.TXT", "--edition img-ql-en info " + Q(img)}) {
    auto r = apoyo::Shell(cli + l + " 2>&1 >/dev/full");
    EXPECT_EQ(r.Codigo, 1) << l;
    EXPECT_NE(r.Salida.find("No space left on device"), std::string::npos) << r.Salida;
  }
  EXPECT_NE(apoyo::Shell(cli + "--edition img-ql-en info " + Q(img) + " 2>&1 >/dev/full")
                .Salida.find("sectorama: Write error"),
            std::string::npos);
}

// A host file's stream as it is, but whose gathered writes reach the bytes only at Flush;
// Falla makes that Flush fail as a full disk would.
class TFlujoDiferido : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  bool Falla = false;
  void WriteAt(uint64_t Pos, std::span<const uint8_t> D) override {
    Pend_.push_back({Pos, {D.begin(), D.end()}});
  }
  size_t ReadAt(uint64_t Pos, std::span<uint8_t> D) override {
    Flush();
    return TMemoryStream::ReadAt(Pos, D);
  }
  void Flush() override {
    auto p = std::move(Pend_);
    Pend_.clear();
    if (Falla && !p.empty()) throw EImagen("Error de escritura: No space left on device");
    for (auto& [pos, d] : p) TMemoryStream::WriteAt(pos, d);
  }
  size_t Pendientes() const { return Pend_.size(); }

 private:
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> Pend_;
};

TEST(Escrituras, CadaFicheroInsertadoLlegaAlFicheroYSuFalloEsElSuyo) {
  FAT_NECESITA_HERRAMIENTAS();
  TEdicionTemporal ed(EdicionImg());
  TCarpeta c;
  fatprueba::Formatea(c / "f.img", 12, 1440);
  apoyo::EscribeFichero(c / "a", B("aaa"));
  apoyo::EscribeFichero(c / "b", B("bbb"));
  auto st = std::make_unique<TFlujoDiferido>(apoyo::LeeFichero(c / "f.img"), c / "f.img");
  TFlujoDiferido& f = *st;
  auto d = AbreFlujo(std::move(st), true);
  std::vector<std::string> errores;
  TPreguntasInsercion p;
  // Before each file, the one before it has reached the bytes.
  p.Avance = [&](const std::string&) { EXPECT_EQ(f.Pendientes(), 0u); };
  p.Error = [&](const std::string& M, const std::string& Motivo) {
    errores.push_back(M + ": " + Motivo);
    return true;
  };
  TArchivo& raiz = d->Particiones[0]->Root();
  EXPECT_EQ(InsertaArchivos(raiz, {c / "a", c / "b"}, p), 2);
  EXPECT_EQ(f.Pendientes(), 0u);
  EXPECT_TRUE(errores.empty());
  apoyo::EscribeFichero(c / "g.img", f.Data);
  EXPECT_EQ(Fsck(c / "g.img"), "");
  EXPECT_EQ(M("mtype -i " + Q(c / "g.img") + " ::/b").Salida, "bbb");
  // A write that fails when it is handed over ends the insertion, naming that file.
  f.Falla = true;
  apoyo::EscribeFichero(c / "c", B("ccc"));
  apoyo::EscribeFichero(c / "d", B("ddd"));
  int avances = 0;
  p.Avance = [&](const std::string&) { ++avances; };
  try {
    InsertaArchivos(raiz, {c / "c", c / "d"}, p);
    ADD_FAILURE() << "no error";
  } catch (const EImagen& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find(c / "c"), std::string::npos) << m;
    EXPECT_NE(m.find("No space left on device"), std::string::npos) << m;
  }
  EXPECT_EQ(avances, 1);
  EXPECT_TRUE(errores.empty());
}

}  // namespace
