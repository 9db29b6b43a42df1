// The contract run over a sample of every file system.
#include "tests/contract/contrato.h"

#include <gtest/gtest.h>

#include "tests/support/apoyo.h"
#include "tests/support/ql_fixture.h"

namespace {

using contrato::TMuestra;

std::vector<uint8_t> Datos(size_t N, uint8_t S) {
  std::vector<uint8_t> d(N);
  for (size_t i = 0; i < N; ++i) d[i] = uint8_t(S + i * 7 + (i >> 8));
  return d;
}

std::vector<uint8_t> VolumenQubIDE() {
  qlfix::TQubIDE v(400, 1, 4, 2);
  v.Fichero(0, "boot", Datos(700, 1));
  int dir = v.Directorio(0, "docs");
  v.Fichero(dir, "docs_letter_txt", Datos(1500, 2), 0, 1);
  v.Fichero(0, "prog_exe", Datos(5000, 3), 1);
  return v.V;
}

std::vector<TMuestra> Muestras() {
  std::vector<TMuestra> m;
  for (bool inter : {false, true})
    for (const char* ed : {"img-ql", "img-ql-en"}) {
      if (!inter && ed == std::string("img-ql")) continue;  // reads exchanged media only
      m.push_back({std::string("QubIDE ") + (inter ? "exchanged " : "") + ed, ed, "hd.img",
                   [inter] {
                     return qlfix::DiscoQL({{0, VolumenQubIDE(), 0}}, 1, inter);
                   },
                   true, 64, true});
    }
  m.push_back({"QubIDE general edition", "img", "hd.img",
               [] {
                 return qlfix::DiscoQL({{0, VolumenQubIDE(), 0}}, 1, true);
               },
               true, 64, true});
  m.push_back({"QL floppy", "img-ql-en", "fl.img",
               [] {
                 qlfix::TDisqueteQL d;
                 d.Ficheros = {{"boot_bas", Datos(536, 1)}, {"prog_exe", Datos(5000, 2)}};
                 return qlfix::Disquete(d);
               },
               false, 64, true});
  m.push_back({"ZIP", "img-ql", "a.zip",
               [] {
                 apoyo::TCarpeta c;
                 apoyo::Shell("cd '" + c.Ruta().string() +
                              "' && mkdir d && echo hello > d/a.txt && head -c 70000 /dev/urandom"
                              " > b.bin && zip -q -r a.zip d b.bin");
                 return apoyo::LeeFichero(c / "a.zip");
               },
               false, 64, false});
  m.push_back({"NTFS", "img", "ntfs.img",
               [] {
                 apoyo::TCarpeta c;
                 apoyo::EscribeFichero(c / "a.bin", Datos(70000, 4));
                 apoyo::EscribeFichero(c / "b.txt", Datos(300, 5));
                 apoyo::Shell("cd '" + c.Ruta().string() +
                              "' && truncate -s 2M ntfs.img && mkntfs -F -q -f ntfs.img >/dev/null"
                              " 2>&1 && ntfscp -f ntfs.img a.bin /a.bin >/dev/null 2>&1 &&"
                              " ntfscp -f ntfs.img b.txt /b.txt >/dev/null 2>&1");
                 return apoyo::LeeFichero(c / "ntfs.img");
               },
               false, 0, false});
  return m;
}

TEST(Contrato, Lectura) {
  for (auto& m : Muestras()) {
    if (m.Fichero == "a.zip" && !apoyo::Existe("zip")) continue;
    if (m.Fichero == "ntfs.img" && !apoyo::Existe("mkntfs")) continue;
    contrato::VerificaLectura(m);
  }
}

TEST(Contrato, Escritura) {
  for (auto& m : Muestras())
    if (m.Escribible) contrato::VerificaEscritura(m);
}

}  // namespace
