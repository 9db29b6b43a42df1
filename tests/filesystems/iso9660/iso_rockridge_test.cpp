// Rock Ridge CDs made by genisoimage and xorriso at test time, read beside osirrox:
// names, modes, link targets and sizes as osirrox lists them, a tree deeper than eight
// levels put back where genisoimage relocated it, and the extracted bytes, dates and
// links as osirrox extracts them. The image is made in Madrid and read in UTC, so an
// ignored GMT offset shows as an hour.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "core/registros.h"
#include "core/transferencia.h"
#include "filesystems/iso9660/iso9660.h"
#include "tests/support/apoyo.h"

namespace fs = std::filesystem;
using apoyo::Shell;

namespace {

std::string Q(const std::string& S) { return apoyo::Cita(S); }

// The tree of a Linux CD in little: long names (a level-1 cut and a Joliet cut each
// lose them), modes, relative links inside the tree, an absolute one, and a directory
// nine levels down.
void Arbol(const fs::path& R) {
  const fs::path hondo = R / "boot/grub/a/b/c/d/e/f/g";
  fs::create_directories(hondo);
  apoyo::EscribeFichero((R / "boot/grub/915resolution.mod").string(), {1, 2, 3});
  apoyo::EscribeFichero((R / "boot/grub/i386-pc.normal-with-a-name-far-longer-than-joliet-keeps"
                             "-in-its-sixty-four.mod")
                            .string(),
                        std::vector<uint8_t>(5000, 7));
  apoyo::EscribeFichero((hondo / "deep.txt").string(), {'h', 'i'});
  apoyo::EscribeFichero((R / "README").string(), {'r'});
  Shell("cd " + Q(R.string()) +
        " && ln -s boot/grub/915resolution.mod res && ln -s ../../../README boot/grub/a/up"
        " && ln -s /etc/passwd abs && chmod 750 boot && chmod 4755 README");
  Shell("TZ=UTC find " + Q(R.string()) + " -exec touch -h -d '2021-07-04 05:06:08' {} +");
}

struct TEntrada {
  std::string Modo;
  int64_t Largo;
  std::string Destino;
  bool operator==(const TEntrada&) const = default;
};
std::ostream& operator<<(std::ostream& O, const TEntrada& E) {
  return O << E.Modo << " " << E.Largo << " " << E.Destino;
}

// path -> mode, size (-1 for directories) and link target, as osirrox lists them.
std::map<std::string, TEntrada> SegunOsirrox(const std::string& Img) {
  auto r = Shell("osirrox -indev " + Q(Img) + " -find / -exec lsdl 2>/dev/null");
  EXPECT_EQ(r.Codigo, 0);
  std::map<std::string, TEntrada> m;
  std::regex l(R"re(^(\S{10})\s+\d+\s+\S+\s+\S+\s+(\d+) .{12} '/([^']*)'(?: -> '([^']*)')?$)re");
  std::istringstream in(r.Salida);
  for (std::string s; std::getline(in, s);) {
    std::smatch x;
    if (!std::regex_match(s, x, l) || x[3].str().empty()) continue;
    const bool dir = x[1].str()[0] == 'd';
    m[x[3]] = {x[1], dir ? -1 : std::stoll(x[2]), x[4]};
  }
  return m;
}

void Recorre(TArchivo& D, std::map<std::string, TEntrada>& M) {
  for (auto& h : D.Hijos) {
    TLineas p;
    h->LeerProps(p);
    std::string modo;
    for (auto& l : p)
      if (l.rfind("Modo=", 0) == 0) modo = l.substr(5);
    M[h->Ruta()] = {modo, h->EsDir() ? -1 : h->Long, h->Sistema().Enlace(*h)};
    if (h->EsDir()) Recorre(*h, M);
  }
}

// path -> "size mtime" of the files and "-> target" of the links of a host tree.
std::map<std::string, std::string> Extraido(const fs::path& R) {
  std::map<std::string, std::string> m;
  auto r = Shell("cd " + Q(R.string()) +
                 " && find . -mindepth 1 ! -type d -printf '%P|%y|%s %T@|%l\\n'");
  std::istringstream in(r.Salida);
  for (std::string s; std::getline(in, s);) {
    std::stringstream ss(s);
    std::string p, y, t, l;
    std::getline(ss, p, '|');
    std::getline(ss, y, '|');
    std::getline(ss, t, '|');
    std::getline(ss, l);
    m[p] = y == "l" ? "-> " + l : t.substr(0, t.find('.'));
  }
  return m;
}

struct Caso {
  const char* Nombre;
  std::string Orden;
  bool Reubica;  // the writer moves the deep directory under rr_moved
};
void PrintTo(const Caso& C, std::ostream* O) { *O << C.Nombre; }

class IsoRockRidge : public testing::TestWithParam<Caso> {};

TEST_P(IsoRockRidge, NombresModosEnlacesYFechasComoOsirrox) {
  const Caso& c = GetParam();
  for (const char* p : {"genisoimage", "xorriso", "osirrox"})
    if (!apoyo::Existe(p)) GTEST_SKIP() << p << " not installed";
  apoyo::TCarpeta t;
  Arbol(t.Ruta() / "src");
  const std::string img = t / "cd.iso";
  auto r = Shell("TZ=Europe/Madrid " + c.Orden + " -o " + Q(img) + " " + Q(t / "src") + " 2>&1");
  ASSERT_EQ(r.Codigo, 0) << r.Salida;
  // The writer did relocate: isoinfo without Rock Ridge sees RR_MOVED.
  if (c.Reubica) {
    ASSERT_NE(Shell("isoinfo -l -i " + Q(img)).Salida.find("RR_MOVED"), std::string::npos);
  }

  auto esperado = SegunOsirrox(img);
  ASSERT_TRUE(esperado.count("boot/grub/915resolution.mod")) << "osirrox listing not understood";
  // osirrox leaves the emptied relocation directory in the root; we do not show it.
  esperado.erase("rr_moved");
  esperado.erase(".rr_moved");
  {
    auto d = AbreImagen(img);
    auto* s = dynamic_cast<TSis_ISO*>(d->Particiones.at(0).get());
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->RockRidge);
    std::map<std::string, TEntrada> nuestro;
    Recorre(s->Root(), nuestro);
    EXPECT_EQ(nuestro, esperado);
  }

  // Extracted in UTC beside osirrox's extraction: the same bytes, the same instants,
  // the same links, except the absolute one, which is refused and named.
  const fs::path suyo = t.Ruta() / "osirrox", nuestro = t.Ruta() / "nuestro";
  ASSERT_EQ(Shell("TZ=UTC osirrox -indev " + Q(img) + " -extract / " + Q(suyo.string()) +
                  " >/dev/null 2>&1")
                .Codigo,
            0);
  auto x = Shell("TZ=UTC " + Q(SECTORAMA_CLI) + " extract " + Q(img) + " 1 " + Q(nuestro.string()));
  EXPECT_EQ(x.Codigo, 1);
  EXPECT_NE(x.Errores.find("abs -> /etc/passwd"), std::string::npos) << x.Errores;
  auto ellos = Extraido(suyo);
  EXPECT_EQ(ellos.at("res"), "-> boot/grub/915resolution.mod");
  EXPECT_EQ(ellos.erase("abs"), 1u);
  EXPECT_EQ(Extraido(nuestro), ellos);
  EXPECT_EQ(Shell("diff -r " + Q(suyo.string()) + " " + Q(nuestro.string()) +
                  " 2>&1 | grep -v -e abs -e rr_moved")
                .Salida,
            "");
  x = Shell("TZ=UTC " + Q(SECTORAMA_CLI) + " ls " + Q(img) + " 1:res");
  EXPECT_EQ(x.Salida, "l 0 2021-07-04 05:06:08 1:res -> boot/grub/915resolution.mod\n");
}

INSTANTIATE_TEST_SUITE_P(
    Herramientas, IsoRockRidge,
    testing::Values(Caso{"genisoimage_R_J", "genisoimage -quiet -input-charset utf-8 -R -J", true},
                    Caso{"xorriso_rockridge_joliet", "xorriso -as mkisofs -quiet -R -J", false},
                    Caso{"xorriso_rock", "xorriso -as mkisofs -quiet -rock", false}),
    [](const testing::TestParamInfo<Caso>& I) { return std::string(I.param.Nombre); });

}  // namespace
