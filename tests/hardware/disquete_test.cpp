// The low-level floppy image on the virtual controller.
#include <cstring>

#include "hardware/bajo_nivel.h"
#include "hardware/discos.h"
#include "hardware/pregunta.h"
#include "images/dsk.h"
#include "tests/hardware/disquete_apoyo.h"

using namespace disquete;

namespace {

// Drives the floppy code from the sector-level image classes down to a virtual controller, with
// built disks standing in for the drive. A test usually attaches a disk through TUnidad, sets
// FMTActual where the geometry matters, then reads, writes, formats or detects and compares data,
// status bytes or error texts. FMTActual, the sector question, the ignored list and the controller
// in use are shared beyond a single image, so tests set or empty them before relying on them.
// Mensaje turns an EModelo into its text and gives an empty string when nothing is thrown; other
// exceptions pass through.
std::string Mensaje(const std::function<void()>& F) {
  try {
    F();
  } catch (const EModelo& e) {
    return e.what();
  }
  return "";
}

TEST(Disquete, DosSectoresDesdeElDiecisieteCruzanCaraYCilindro) {
  TUnidad u(Disco({}));
  auto d = TIm_Hardware::Crea("FdRaw0");
  EXPECT_EQ(d->NSects(), 1440);
  std::vector<uint8_t> b(1024);
  // Absolute numbers start at 0 and run through both heads before the next cylinder. With 9
  // sectors a track, 17 is track 1 (head 1), sector 17 % 9 + 1 = 9, and 18 is cylinder 1, head 0,
  // sector 1. The built disk marks each sector's first three bytes with cylinder, head and sector.
  d->LeeSectores(17, 2, b);
  EXPECT_EQ(b[0], 0);  // cylinder 0, head 1, sector 9
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[2], 9);
  EXPECT_EQ(b[512], 1);  // cylinder 1, head 0, sector 1
  EXPECT_EQ(b[513], 0);
  EXPECT_EQ(b[514], 1);
  TLineas p;
  d->LeerProps(p);
  EXPECT_EQ(p.front(), "Tipo=FdRawCmd");
  EXPECT_EQ(p.back(), "Tamaño sector=512");
}

TEST(Disquete, SinUnidadNoSeAbre) {
  TUnidad u(Disco({}));
  EXPECT_EQ(Mensaje([] { TIm_Hardware::Crea("FdRaw1"); }), "No se puede acceder al hardware");
}

TEST(Disquete, EscribirPersisteEnElFicheroYLoLeeLaImagenDSK) {
  TUnidad u(Disco({40, 1, 9, 2}));
  // With one head the cylinder changes every 9 sectors, so sector 10 is cylinder 10 / 9 = 1,
  // sector 10 % 9 + 1 = 2. A two-headed geometry would put it on head 1 of cylinder 0.
  FMTActual = {40, 1, 9, 2, 10, 62, 2, 64};
  {
    // The image lives only in this block, so the checks below see what reached the file and
    // nothing it still held in memory.
    auto d = TIm_Hardware::Crea("FdRaw0");
    std::vector<uint8_t> b(512, 0xAB);
    d->EscribeSectores(10, 1, b);  // cylinder 1, sector 2
  }
  const fdc::TDiscoVirtual r = u.Relee();
  // Places and sectors are indexed from 0: Sectores[1] is the sector whose ID is 2.
  EXPECT_EQ(r.Lugar[1]->Sectores[1].Datos, std::vector<uint8_t>(512, 0xAB));
  auto f = TFileStream::Abre(u.Ruta, TModoFichero::LecturaCompartida);
  TIm_DSK dsk(std::move(f));
  std::vector<uint8_t> b(512);
  dsk.LeeSectores(10, 1, b);
  EXPECT_EQ(b, std::vector<uint8_t>(512, 0xAB));
}

TEST(Disquete, FMTConN3) {
  TUnidad u(Disco({}));
  TIm_HardLL d("/dev/FdRaw0");
  // N is a power: 128 << 3 gives 1024 bytes, whose base-2 logarithm is the 10 of LSector. NSects
  // counts sectors of that size, 80 * 2 * 9 = 1440, not units of 512 bytes.
  d.PonFMT({80, 2, 9, 3, 10, 62, 2, 64});
  EXPECT_EQ(d.TSector, 1024);
  EXPECT_EQ(d.LSector(), 10);
  EXPECT_EQ(d.NSects(), 1440);
  // Zero heads would leave no sectors at all; the geometry is refused with a message, whose
  // wording is not pinned here.
  EXPECT_NE(Mensaje([&] { d.PonFMT({80, 0, 9, 2, 10, 62, 2, 64}); }), "");
}

struct TCasoDeteccion {
  const char* Nombre;
  std::function<fdc::TDiscoVirtual()> Disco;
  TFMT Esperado;  // G2 and G3 keep the start values
  // Null means that detection must succeed and give Esperado; otherwise this is the exact error
  // text and Esperado is not looked at.
  const char* Error;
};

// Only the ID of the fourth sector changes, to 256 bytes, while its neighbours on the track still
// announce 512. Detection has to look past the first ID to notice.
fdc::TDiscoVirtual Heterogeneo() {
  fdc::TDiscoVirtual d = Disco({80, 2, 9, 2});
  d.Pista(0, 0)->Sectores[3].Id.N = 1;
  return d;
}
fdc::TDiscoVirtual ConPistas(int Hasta) {
  fdc::TDiscoVirtual d = Disco({Hasta, 2, 9, 2});
  return d;
}

TEST(Disquete, DetectaGeometria) {
  // The cylinder counts sit at the edges: 39 is refused and 40 accepted, while 42 and 82 must come
  // back as they are, not rounded to 40 or 80. In the last two values of the geometry, HD differs
  // by its 0 in the seventh and FM by its 0 in the eighth.
  const TCasoDeteccion casos[] = {
      {"40", [] { return ConPistas(40); }, {40, 2, 9, 2, 10, 62, 2, 64}, nullptr},
      {"42", [] { return ConPistas(42); }, {42, 2, 9, 2, 10, 62, 2, 64}, nullptr},
      {"80", [] { return ConPistas(80); }, {80, 2, 9, 2, 10, 62, 2, 64}, nullptr},
      {"82", [] { return ConPistas(82); }, {82, 2, 9, 2, 10, 62, 2, 64}, nullptr},
      {"una cara",
       [] {
         return Disco({40, 1, 9, 2});
       },
       {40, 1, 9, 2, 10, 62, 2, 64},
       nullptr},
      {"HD",
       [] {
         return Disco({80, 2, 18, 2, 2});
       },
       {80, 2, 18, 2, 10, 62, 0, 64},
       nullptr},
      {"FM",
       [] {
         return Disco({40, 1, 16, 0, 1, 1});
       },
       {40, 1, 16, 0, 10, 62, 2, 0},
       nullptr},
      {"1024",
       [] {
         return Disco({80, 2, 5, 3});
       },
       {80, 2, 5, 3, 10, 62, 2, 64},
       nullptr},
      {"heterogeneo", Heterogeneo, {}, "Tamaño de sector heterogeneo"},
      {"39", [] { return ConPistas(39); }, {}, "Menos de 40 pistas"},
      {"virgen",
       [] { return fdc::TDiscoVirtual{}; },
       {},
       "No se puede determinar la codificación y velocidad"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nombre);
    fdc::TDiscoVirtual d = c.Disco();
    if (d.Lugar.empty()) d.CreaPista(0, 0);  // one empty track: an unformatted disk
    TUnidad u(d);
    // Reset for each case, so that the geometry found for the previous disk cannot pass for this
    // one's.
    FMTActual = kFMTInicial;
    if (c.Error) {
      EXPECT_EQ(Mensaje([] { DetectaUnidad(0); }), c.Error);
      // A failed detection must leave the geometry in force untouched.
      EXPECT_EQ(FMTActual, kFMTInicial);
    } else {
      // The result is both returned and stored in FMTActual, and the two must agree.
      EXPECT_EQ(DetectaUnidad(0), c.Esperado);
      EXPECT_EQ(FMTActual, c.Esperado);
    }
  }
}

TEST(Disquete, TextosDeDeteccionPorEdicion) {
  const TFMT f{80, 2, 18, 2, 10, 62, 0, 64};
  {
    // The inner block ends the English edition before the Spanish one begins; the texts follow the
    // edition active at the time of the call.
    TEdicionTemporal e(EdicionImgQLEn());
    EXPECT_EQ(TextoDetectado(f), "Detected: C:80, H:2, S:18, N:2");
    EXPECT_EQ(TextoFormateando(), "Formating...");
  }
  TEdicionTemporal e(EdicionImgQL());
  EXPECT_EQ(TextoDetectado(f), "Detectado: C:80, H:2, S:18, N:2");
}

TEST(Disquete, ErrorDeCRCConCancelarReintentarEIgnorar) {
  fdc::TDiscoVirtual d = Disco({40, 1, 9, 2});
  d.Pista(0, 0)->Sectores[2].ST1 = 0x20;  // sector 3: data CRC error
  d.Pista(0, 0)->Sectores[2].ST2 = 0x20;
  TUnidad u(d);
  FMTActual = {40, 1, 9, 2, 10, 62, 2, 64};
  auto img = TIm_Hardware::Crea("FdRaw0");
  // Filled with a value the disk does not hold there, so zeros found later were put there by the
  // read.
  std::vector<uint8_t> b(1024, 0x55);
  std::vector<std::string> preguntas;
  {
    TConPregunta p([&](const std::string& T) {
      preguntas.push_back(T);
      return TRespuestaSector::Cancelar;
    });
    // Cancel turns the question into an exception. Absolute sector 2 is named by its place on the
    // disk, where sectors count from 1: S:3.
    EXPECT_EQ(Mensaje([&] { img->LeeSectores(2, 1, b); }), "Error leyendo sector C:0 H:0 S:3");
  }
  {
    int veces = 0;
    TConPregunta p([&](const std::string&) {
      // The first two questions get Retry and the third Ignore, so exactly three are expected for
      // the single bad sector.
      return ++veces < 3 ? TRespuestaSector::Reintentar : TRespuestaSector::Ignorar;
    });
    // Taking the list empties it, so the one entry checked below can only come from the next read.
    TomaIgnorados();
    img->LeeSectores(1, 2, b);
    EXPECT_EQ(veces, 3);
    EXPECT_EQ(b[2], 2);  // sector 2 read
    // The ignored sector is handed back as zeros, in its own place after the good one; the old
    // 0x55 must not show through.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 512, b.end()), std::vector<uint8_t>(512, 0));
    const auto ig = TomaIgnorados();
    ASSERT_EQ(ig.size(), 1u);
    EXPECT_EQ(ig[0].LBA, 2);
  }
  // A retry meets what changed meanwhile: the sector rewritten, the read succeeds.
  {
    TConPregunta p([&](const std::string&) {
      std::vector<uint8_t> w(512, 0x77);
      // The write goes through a second image while the first is still inside its read, waiting
      // for the answer. Retry must go back to the controller, not reuse the failed result.
      auto otro = TIm_Hardware::Crea("FdRaw0");
      otro->EscribeSectores(2, 1, w);
      return TRespuestaSector::Reintentar;
    });
    img->LeeSectores(2, 1, b);
    EXPECT_EQ(b[0], 0x77);
  }
}

TEST(Disquete, ConErroresApagadoNadaPreguntaNiLanza) {
  fdc::TDiscoVirtual d = Disco({40, 1, 9, 2});
  d.Pista(0, 0)->Sectores[0].ST1 = 0x20;
  d.Pista(0, 0)->Sectores[0].ST2 = 0x20;
  TUnidad u(d);
  TIm_HardLL img("/dev/FdRaw0");
  // With Errores off a failed command neither asks nor throws; the caller has to look at
  // Resultado() after each call.
  img.Errores = false;
  TConPregunta p([&](const std::string& T) -> TRespuestaSector {
    ADD_FAILURE() << T;
    return TRespuestaSector::Cancelar;
  });
  std::vector<uint8_t> b(512);
  img.LeeSector(0, 0, 0, 0, 1, b);
  EXPECT_EQ(b[2], 1);  // what the controller transferred
  EXPECT_EQ(img.Resultado().St1, 0x20);
  img.LeeSector(0, 0, 0, 0, 30, b);  // no such sector
  // The No Data bit of status register 1: the track was read but carries no such ID.
  EXPECT_EQ(img.Resultado().St1, 0x04);
  img.LeeSector(90, 90, 0, 0, 1, b);  // the head cannot get there: it stays
  // Cylinder 90 was asked for, yet the IDs found still say 0. Using at() makes an empty list throw
  // instead of reading past its end.
  EXPECT_EQ(img.LeeIDs(90, 0).at(0).Cyl, 0);
}

TEST(Disquete, DiscoProtegidoNoSeEscribe) {
  // A file that cannot be opened for writing is attached write protected.
  fdc::TUnidadVirtual u;
  u.Disco = Disco({40, 1, 9, 2});
  u.Disco.Protegido = true;
  // The same nine bytes serve the write and the read below. Only the command code differs, so the
  // refusal comes from the protection and not from the parameters.
  const uint8_t bloque[9] = {0x40, 0, 0, 0, 1, 2, 2, 10, 0xFF};
  std::vector<uint8_t> b(512, 9);
  EXPECT_FALSE(u.Llama(0, fdc::kEscribeDatos, bloque, b));
  EXPECT_EQ(u.Ultimo.St1, 0x02);  // not writable
  // A refused write must not mark the disk as changed.
  EXPECT_FALSE(u.Cambiado);
  EXPECT_TRUE(u.Llama(0, fdc::kLeeDatos, bloque, b));
  EXPECT_EQ(b[2], 1);  // the sector as it was
}

TEST(Disquete, SeekFallidoTrasTresIntentos) {
  TUnidad u(Disco({40, 1, 9, 2}));
  TIm_HardLL img("/dev/FdRaw0");
  std::vector<uint8_t> b(512);
  // The same impossible seek as in the test without errors, now with Errores at its default, so it
  // throws. St0 is 112 = 0x40 + 0x20 + 0x10: abnormal end, seek end and equipment check.
  EXPECT_EQ(Mensaje([&] { img.LeeSector(90, 90, 0, 0, 1, b); }),
            "Error en Seek: C=90, H=0\r\nSt0=112, St1=0, St2=0\r\nC=0, H=0, S=0, N=0");
}

TEST(Disquete, FormatoDeUnaCaraConIdsUnoADieciocho) {
  // The disk starts with no tracks at all, so formatting has to create them.
  TUnidad u(fdc::TDiscoVirtual{});
  FMTActual = {40, 1, 18, 2, 10, 0x6C, 0, 64};
  std::vector<int> pasos;
  // The callback runs once per cylinder with its number, 0 to 39.
  FormateaUnidad(0, [&](int c) { pasos.push_back(c); });
  EXPECT_EQ(pasos.size(), 40u);
  EXPECT_EQ(pasos.back(), 39);
  const fdc::TDiscoVirtual d = u.Relee();
  EXPECT_EQ(d.Pistas, 40);
  EXPECT_EQ(d.Caras, 1);  // head 1 never formatted
  // The first and last cylinders stand for the rest; with a single head the place index equals the
  // cylinder.
  for (int c : {0, 39}) {
    const auto& p = *d.Lugar[size_t(c)];
    ASSERT_EQ(p.Sectores.size(), 18u);
    EXPECT_EQ(p.Velocidad, 2);  // high density
    EXPECT_EQ(p.Gap3, 0x6C);
    for (int s = 0; s < 18; ++s) {
      EXPECT_EQ(p.Sectores[size_t(s)].Id.C, c);
      EXPECT_EQ(p.Sectores[size_t(s)].Id.H, 0);
      EXPECT_EQ(p.Sectores[size_t(s)].Id.R, s + 1);
      EXPECT_EQ(p.Sectores[size_t(s)].Id.N, 2);
      EXPECT_EQ(p.Sectores[size_t(s)].Datos, std::vector<uint8_t>(512, 0xF6));
    }
  }
  // And the disk reads back as formatted.
  FMTActual = kFMTInicial;
  // The gap comes back as 62, not the 0x6C used to format: detection keeps the start value for it.
  EXPECT_EQ(DetectaUnidad(0), (TFMT{40, 1, 18, 2, 10, 62, 0, 64}));
}

TEST(Disquete, FormatoRechazaListasQueNoCabenEnElBloque) {
  TUnidad u(Disco({40, 1, 9, 2}));
  TIm_HardLL img("/dev/FdRaw0");
  // One more than the 254 that fit in the command block, so the list is refused by its length.
  TArrId ids(255, fdc::FD_ID_HEADER{0, 0, 1, 0});
  EXPECT_EQ(Mensaje([&] { img.Formatea(0, 0, 0, 0, 0xF6, ids); }),
            "Demasiados sectores para una pista: 255 (caben 254)");
  // More than a revolution holds: the controller overruns, and the error says so.
  TEdicionTemporal e(EdicionImgQLEn());
  // Twenty IDs pass the length check; here it is the controller that gives up.
  TArrId muchos(20, fdc::FD_ID_HEADER{0, 0, 1, 2});
  EXPECT_EQ(Mensaje([&] { img.Formatea(0, 0, 0, 0, 0xF6, muchos); }),
            "Error en formateo: C=0, H=0\r\nSt0=64, St1=16, St2=0\r\nC=0, H=0, S=0, N=2");
}

TEST(Disquete, LeeIDsConTiemposDeUnaVuelta) {
  TUnidad u(Disco({40, 1, 9, 2}));
  TIm_HardLL img("/dev/FdRaw0");
  const TArrTId ids = img.LeeIDs(5, 0);
  ASSERT_EQ(ids.size(), 9u);
  for (size_t i = 0; i < ids.size(); ++i) {
    // The times spread one revolution of 200000 microseconds evenly over 9 sectors, in whole
    // numbers: 0, 22222, 44444 and so on up to 177777.
    EXPECT_EQ(ids[i].RelTime, 200000 * i / 9);
    EXPECT_EQ(ids[i].Cyl, 5);
    EXPECT_EQ(ids[i].Sector, i + 1);
  }
}

// A controller whose scans report what a broken driver might.
class TControladorRaro : public fdc::TControlador {
 public:
  // Read by the channel at each scan, so a test can change them while an image is open.
  uint8_t Cuenta = 255, Tamano = 2;
  std::unique_ptr<fdc::TCanal> Abre(const std::string&) override {
    struct TCanalRaro : fdc::TCanal {
      TControladorRaro* C;
      bool Llama(uint32_t Codigo, std::span<const uint8_t>, std::span<uint8_t> S) override {
        if (Codigo == fdc::kEscaneoTemporizado) {
          std::fill(S.begin(), S.end(), 0);
          S[0] = C->Cuenta;
          // Entries of 8 bytes follow a 6-byte offset, with the size code in the last byte: 13 for
          // the first, 21 for the second. Every slot is filled, whatever Cuenta claims.
          for (size_t i = 0; i < fdc::kMaxIdsEscaneo; ++i) S[6 + 8 * i + 7] = C->Tamano;
        }
        return true;
      }
    };
    auto c = std::make_unique<TCanalRaro>();
    // A plain pointer: the controller must outlive the channels it opens.
    c->C = this;
    return c;
  }
};

TEST(Disquete, EscaneosDesmedidosSeAcotanOSeRechazan) {
  TControladorRaro raro;
  fdc::UsaControlador(&raro);
  {
    TIm_HardLL img("/dev/FdRaw0");
    // The scan claims 255 entries; the list is cut to 127.
    EXPECT_EQ(img.LeeIDs(0, 0).size(), 127u);
    // Nine sectors is an ordinary count, so only the size code can be the reason for the refusal.
    raro.Cuenta = 9;
    raro.Tamano = 9;
    EXPECT_EQ(Mensaje([&] { img.DetectaFMT(); }), "Tamaño de sector no válido: N=9");
  }
  // The controller is a local object, so it is unhooked before it goes, and after the image in the
  // block above has closed.
  fdc::UsaControlador(nullptr);
}

TEST(Disquete, FilasDelSelectorConElControlador) {
  auto grupo = [] {
    for (auto& g : GruposDiscos(false))
      if (g.Cabecera == "FDRawCmd") return g;
    // Without the group an empty one is returned, so the first check holds whether the group is
    // absent or has no rows.
    return TGrupoDiscos{};
  };
  EXPECT_TRUE(grupo().Filas.empty());
  TUnidad u(Disco({}));
  const TGrupoDiscos g = grupo();
  ASSERT_EQ(g.Filas.size(), 2u);
  EXPECT_EQ(g.Filas[0].Nombre, "FdRaw0");
  EXPECT_EQ(g.Filas[1].Nombre, "FdRaw1");
  // The second drive is listed though it holds no disk, with a dash for its size.
  EXPECT_EQ(g.Filas[1].Total, "-");
}

TEST(Disquete, OpcionVirtualFloppy) {
  apoyo::TCarpeta c;
  // The comma in the name is deliberate: the option also separates drives with commas, so it
  // cannot simply be cut at each one.
  apoyo::EscribeFichero(c / "x,1.dsk", Disco({40, 1, 9, 2}).Serializa());
  apoyo::EscribeFichero(c / "b.dsk", Disco({80, 2, 9, 2}).Serializa());
  fdc::AdjuntaVirtuales("A=" + (c / "x,1.dsk") + ",B=" + (c / "b.dsk"));
  EXPECT_TRUE(fdc::Comprueba());
  EXPECT_TRUE(fdc::Abre("FdRaw0") && fdc::Abre("FdRaw1"));
  fdc::SueltaVirtuales();
  EXPECT_NE(Mensaje([] { fdc::AdjuntaVirtuales("C=x"); }), "");
  EXPECT_NE(Mensaje([&] { fdc::AdjuntaVirtuales("A=" + (c / "no.dsk")); }), "");
}

}  // namespace
