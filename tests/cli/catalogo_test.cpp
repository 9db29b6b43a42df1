// Every text the English edition can show has its English form: each T("...") and
// Tq("...") literal in the code that img-ql-en runs is a key of the English catalogue.
#include "editions/catalogo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// The text of a C++ string literal's body.
std::string SinEscapes(const std::string& S) {
  std::string r;
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] != '\\' || i + 1 == S.size()) {
      r += S[i];
      continue;
    }
    const char c = S[++i];
    r += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return r;
}

TEST(Catalogo, CadaTextoDeLaEdicionInglesaTieneSuTraduccion) {
  namespace fs = std::filesystem;
  const fs::path raiz = SECTORAMA_SOURCE_DIR;
  // What img-ql-en runs: the core (with the raw image), the QL scheme and file systems,
  // the window and the command line. Formats of the other editions have their own
  // catalogues or none.
  const char* carpetas[] = {
      "core", "cli", "ui", "schemes/ql.cpp", "schemes/ql.h", "filesystems/qubide",
      "filesystems/qlfloppy", "filesystems/zip", "filesystems/qdos",
      // Not in img-ql-en, but catalogued for an English edition.
      "images/disperso.cpp", "images/compresion.cpp", "images/qcow2.cpp", "images/vmdk.cpp",
      "images/vdi.cpp", "images/vhdx.cpp", "filesystems/hfsplus", "filesystems/ext",
      "filesystems/amiga", "schemes/rdb.cpp"};
  const std::regex literal(R"re(\bTq?\(\s*"((?:[^"\\]|\\.)*)"\s*\))re");
  const auto& catalogo = CatalogoIngles();
  std::vector<std::string> faltan;
  size_t vistos = 0;
  for (const char* c : carpetas) {
    if (!fs::exists(raiz / c)) continue;
    std::vector<fs::path> ficheros;
    if (fs::is_directory(raiz / c))
      for (const auto& e : fs::recursive_directory_iterator(raiz / c)) ficheros.push_back(e.path());
    else
      ficheros.push_back(raiz / c);
    for (const fs::path& e : ficheros) {
      const auto ext = e.extension();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream f(e);
      std::stringstream ss;
      ss << f.rdbuf();
      const std::string texto = ss.str();
      for (std::sregex_iterator i(texto.begin(), texto.end(), literal), fin; i != fin; ++i) {
        ++vistos;
        const std::string es = SinEscapes((*i)[1]);
        if (!catalogo.count(es))
          faltan.push_back(fs::relative(e, raiz).string() + ": \"" + es + "\"");
      }
    }
  }
  EXPECT_GT(vistos, 50u);
  std::string lista;
  for (auto& s : faltan) lista += "\n  " + s;
  EXPECT_TRUE(faltan.empty()) << "texts without an English form:" << lista;
}

}  // namespace
