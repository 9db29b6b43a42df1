// Identification through the registries, opening host files with Create2 and the
// opening pipeline.
#include "core/registros.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/disco_no.h"
#include "core/imagen_raw.h"
#include "core/sistema_no.h"
#include "core/transferencia.h"
#include "editions/ediciones.h"
#include "images/semiraw.h"
#include "tests/support/apoyo.h"

namespace {

using apoyo::TCarpeta;

std::string Texto(const std::function<void()>& F) {
  try {
    F();
  } catch (const EModelo& e) {
    return e.what();
  }
  return "-";
}

// The display names of every edition in the order of the program's tables. Classes
// that are not built yet are simply absent, so a registry's names must appear here in
// this order, and the last-resort classes must be there.
struct TablaEdicion {
  const TEdicion& E;
  std::vector<std::string> Imagenes, Discos, Sistemas;
};

template <class C>
std::vector<std::string> Nombres(const std::vector<TRegistro<C>>& L) {
  std::vector<std::string> r;
  for (auto& x : L) r.push_back(x.Nombre);
  return r;
}

bool EsSubsecuencia(const std::vector<std::string>& A, const std::vector<std::string>& B) {
  size_t j = 0;
  for (auto& a : A) {
    while (j < B.size() && B[j] != a) ++j;
    if (j == B.size()) return false;
    ++j;
  }
  return true;
}

TEST(Registros, ContenidoYOrdenPorEdicion) {
  const TablaEdicion tablas[] = {
      {EdicionImg(),
       {"DSK, EDSK", "YAZE", "VHD", "QCOW2", "VMDK", "VDI", "VHDX", "EPL", "Semicruda", "Cruda"},
       {"APM", "MBR / GPT", "PC98", "RDB", "Ninguna"},
       {"VFAT", "NTFS", "ISO 9660 / Joliet", "HFS Plus / HFSX", "HFS", "ext2 / ext3 / ext4",
        "Amiga", "Dragon DOS", "CP/M / Amstrad", "TR-DOS", "C64", "QubIDE", "Disco QL", "exFAT",
        "Desconocido"}},
      {EdicionImgQL(),
       {"Cruda"},
       {"QL", "Ninguna"},
       {"Disco QL", "Fichero ZIP", "Desconocido", "QubIDE"}},
      {EdicionImgQLEn(), {"Raw"}, {"QL", "None"}, {"QL disc", "ZIP file", "Unknown", "QubIDE"}},
  };
  for (auto& t : tablas) {
    SCOPED_TRACE(t.E.Nombre);
    EXPECT_TRUE(EsSubsecuencia(Nombres(t.E.ListaImagenes), t.Imagenes));
    EXPECT_TRUE(EsSubsecuencia(Nombres(t.E.ListaDiscos), t.Discos));
    EXPECT_TRUE(EsSubsecuencia(Nombres(t.E.ListaSistemas), t.Sistemas));
    // The classes that accept everything close the image and scheme lists.
    EXPECT_EQ(t.E.ListaImagenes.back().Clase, &TIm_Raw::Clase);
    EXPECT_EQ(t.E.ListaDiscos.back().Clase, &TPart_No::Clase);
    bool nulo = false;
    for (auto& r : t.E.ListaSistemas) nulo |= r.Clase == &TSis_No::Clase;
    EXPECT_TRUE(nulo);
    TEdicionTemporal g(t.E);
    EXPECT_EQ(NombreDe(&TIm_Raw::Clase), t.Imagenes.back());
    EXPECT_EQ(NombreDe(&TPart_No::Clase), t.Discos.back());
  }
}

TEST(Registros, Create2AbreLeeYCrea) {
  TCarpeta c;
  apoyo::EscribeFichero(c / "rw.img", std::vector<uint8_t>(1024, 1));
  apoyo::EscribeFichero(c / "ro.img", std::vector<uint8_t>(1024, 2));
  chmod((c / "ro.img").c_str(), 0444);

  auto rw = TIm_Virtual::Create2(TIm_Raw::Clase, c / "rw.img");
  EXPECT_TRUE(rw->RW());
  EXPECT_EQ(rw->NSects(), 2);
  auto ro = TIm_Virtual::Create2(TIm_Raw::Clase, c / "ro.img");
  EXPECT_FALSE(ro->RW());
  EXPECT_EQ(ro->NSects(), 2);  // opened, not truncated

  auto nuevo = TIm_Virtual::Create2(TIm_Raw::Clase, c / "new.img");
  EXPECT_TRUE(nuevo->RW());
  EXPECT_EQ(nuevo->NSects(), 0);
  EXPECT_TRUE(std::filesystem::exists(c / "new.img"));

  EXPECT_EQ(Texto([&] { TIm_Virtual::Create2(TIm_Raw::Clase, c / "no/such/dir.img"); }),
            "No se puede crear el fichero");
  TEdicionTemporal g(EdicionImgQLEn());
  EXPECT_EQ(Texto([&] { TIm_Virtual::Create2(TIm_Raw::Clase, c / "no/such/dir.img"); }),
            "Can't create file");
}

TEST(Registros, Create2RespetaAOtrosEscritores) {
  TCarpeta c;
  const std::string f = c / "x.img";
  apoyo::EscribeFichero(f, std::vector<uint8_t>(512));
  // While one image holds the file for writing, another gets nothing.
  {
    auto a = TIm_Virtual::Create2(TIm_Raw::Clase, f);
    ASSERT_TRUE(a->RW());
    EXPECT_EQ(Texto([&] { TIm_Virtual::Create2(TIm_Raw::Clase, f); }),
              "No se puede abrir el fichero");
  }
  // A reader that excludes writers leaves us reading only.
  {
    auto lector = TFileStream::Abre(f, TModoFichero::LecturaExcl);
    ASSERT_TRUE(lector);
    auto b = TIm_Virtual::Create2(TIm_Raw::Clase, f);
    EXPECT_FALSE(b->RW());
  }
  EXPECT_TRUE(TIm_Virtual::Create2(TIm_Raw::Clase, f)->RW());
}

TEST(Registros, TuberiaDeApertura) {
  TCarpeta c;
  apoyo::EscribeFichero(c / "d.img", std::vector<uint8_t>(737280));
  for (const TEdicion* e : {&EdicionImg(), &EdicionImgQL(), &EdicionImgQLEn()}) {
    TEdicionTemporal g(*e);
    auto d = AbreImagen(c / "d.img");
    EXPECT_NE(dynamic_cast<TPart_No*>(d.get()), nullptr);
    ASSERT_EQ(d->Particiones.size(), 1u);
    EXPECT_NE(dynamic_cast<TSis_No*>(d->Particiones[0].get()), nullptr);
    EXPECT_TRUE(d->Hard->RW());
  }
  TLineas l;
  AbreImagen(c / "d.img")->LeerProps(l);
  EXPECT_EQ(l, (TLineas{"=Particiones", "Particion 1=", "Sistema=Nulo", "=Imagen",
                        "Tipo=Imagen RAW", "Pistas=80", "Caras=2", "Sectores/Pista=9",
                        "Tamaño sector=512", "=Sistema", "Esquema=Nulo"}));
  // Missing files and folders are not created by opening.
  EXPECT_EQ(Texto([&] { AbreImagen(c / "missing.img"); }), "No se puede abrir el fichero");
  EXPECT_FALSE(std::filesystem::exists(c / "missing.img"));
  EXPECT_EQ(Texto([&] { AbreImagen(c.Ruta().string()); }), "No se puede abrir el fichero");
}

}  // namespace

TEST(Registros, UnContenedorElegidoQueSuSondaRechazaSeAbreSoloParaLeer) {
  // A raw image opened as a semi-raw one by hand: its structures would be misread, so
  // nothing is written through them; the raw class, whose probe accepts, stays writable.
  TCarpeta c;
  const std::string img = c / "crudo.img";
  apoyo::EscribeFichero(img, std::vector<uint8_t>(64 * 1024, 0));
  struct {
    const CIm_Virtual* Clase;
    bool RW;
  } casos[] = {{nullptr, true}, {&TIm_Raw::Clase, true}, {&TIm_RawCab::Clase, false}};
  for (auto& k : casos) {
    TApertura op;
    op.Ruta = img;
    op.Clase = k.Clase;
    auto d = Abre(std::move(op));
    EXPECT_EQ(d->Hard->RW(), k.RW) << (k.Clase ? k.Clase->Clase : "identified");
  }
  TApertura op;
  op.Ruta = img;
  op.SoloLectura = true;
  EXPECT_FALSE(Abre(std::move(op))->Hard->RW());
}

TEST(Registros, CambiadaFueraVeLoQueHizoOtroPrograma) {
  // What another program may do to an open image, and what is not a change: nothing,
  // or our own write.
  const std::vector<std::pair<const char*, std::function<void(const std::string&, TDisco&)>>>
      casos = {{"nada", [](const std::string&, TDisco&) {}},
               {"escritura propia",
                [](const std::string&, TDisco& D) {
                  const std::vector<uint8_t> s(512, 7);
                  D.Hard->EscribeSectores(3, 1, s);
                  VuelcaEscrituras(D);
                }},
               {"otro tamaño",
                [](const std::string& F, TDisco&) { ASSERT_EQ(truncate(F.c_str(), 1024), 0); }},
               {"otra hora",
                [](const std::string& F, TDisco&) {
                  const timespec t[2] = {{1000, 0}, {1000, 0}};
                  ASSERT_EQ(utimensat(AT_FDCWD, F.c_str(), t, 0), 0);
                }},
               {"otro fichero en su lugar", [](const std::string& F, TDisco&) {
                  apoyo::EscribeFichero(F + ".nuevo", std::vector<uint8_t>(737280, 1));
                  ASSERT_EQ(rename((F + ".nuevo").c_str(), F.c_str()), 0);
                }}};
  TCarpeta c;
  for (size_t i = 0; i < casos.size(); ++i) {
    const std::string f = c / ('d' + std::to_string(i) + ".img");
    apoyo::EscribeFichero(f, std::vector<uint8_t>(737280));
    auto d = AbreImagen(f);
    casos[i].second(f, *d);
    EXPECT_EQ(CambiadaFuera(*d), i >= 2) << casos[i].first;
  }
}
