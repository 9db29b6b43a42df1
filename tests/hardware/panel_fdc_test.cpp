// The controller panel's commands and log lines, and the command line's floppy actions,
// on the virtual controller.
#include "hardware/panel_fdc.h"

#include "tests/hardware/disquete_apoyo.h"

using namespace disquete;

namespace {

// Members are built in declaration order, so U, A and Log all exist before P. P needs that,
// because its constructor already writes the opening lines through the callback into Log.
struct TPanelPrueba {
  explicit TPanelPrueba(const fdc::TDiscoVirtual& D)
      : U(D), P(0, A, [this](const std::string& L) { Log.push_back(L); }) {}
  TUnidad U;
  // P works on this object and not on a copy: a value a test sets here takes effect at the next
  // command.
  TAjustesPanel A;
  TLineas Log;
  TPanelFDC P;
  // Hands over the lines logged since the last call and leaves Log empty, so each check sees only
  // its own command's output.
  TLineas Toma() { return std::exchange(Log, {}); }
};

TEST(PanelFDC, AperturaYLecturaRechazadaSinPreguntar) {
  TPanelPrueba t(Disco({40, 1, 9, 2}));
  const TLineas abre = t.Toma();
  ASSERT_EQ(abre.size(), 11u);
  EXPECT_EQ(abre[0], "FdRawCmd V1.0.1.11");
  EXPECT_EQ(abre[1], "Controlador V9.0");
  EXPECT_EQ(abre[4], "  Tipo controlador: 82077AA");
  EXPECT_EQ(abre[5], "  Velocidades     : 1M 500K 300K 250K ");
  EXPECT_EQ(abre[10], "");
  // The panel starts at 500K: a double-density disk does not answer.
  t.P.LeeSec();
  EXPECT_EQ(t.Toma(),
            (TLineas{"Comando   : Leer sector",
                     "Parámetros: (O=MFM, V=500K, C=00, H=0) - (C=00, H=0, S=01, N=512, G=10)",
                     "Resultado : (ST0=$40, ST1=$01, ST2=$00) - (C=00, H=0, S=01, N=2)", ""}));
  // Rate code 2 makes the double-density disk answer, while code 0 is 500K. Both cylinder settings
  // move together so that the head position and the sector ID agree.
  t.A.Vel = 2;
  t.A.SSec = 7;
  t.A.PCil = t.A.SCil = 3;
  t.P.LeeSec();
  // After a good read the controller reports the sector that follows, so reading 7 gives S=08.
  EXPECT_EQ(t.Toma()[2], "Resultado : (ST0=$00, ST1=$00, ST2=$00) - (C=03, H=0, S=08, N=2)");
  // The virtual disk's sector data carries its cylinder at byte 0 and its sector number at byte 2,
  // which proves that the right sector arrived.
  EXPECT_EQ(t.P.Buf()[0], 3);
  EXPECT_EQ(t.P.Buf()[2], 7);
}

TEST(PanelFDC, LimpiaBufYVolcado) {
  TPanelPrueba t(Disco({40, 1, 9, 2}));
  t.Toma();
  struct {
    const char* Respuesta;
    int Byte;
    // The expected return value. Text that is no number returns false but still fills the buffer,
    // with 246. A number out of range keeps its low byte: 300 - 256 = 44, and -1 gives 255.
    bool Valido;
  } casos[] = {{"$41", 65, true}, {"300", 44, true}, {"abc", 246, false}, {"-1", 255, true}};
  for (auto& c : casos) {
    SCOPED_TRACE(c.Respuesta);
    EXPECT_EQ(t.P.LimpiaBuf(c.Respuesta), c.Valido);
    EXPECT_EQ(t.Toma(), (TLineas{Formato("Comando   : Vaciar buffer (%d)", c.Byte), ""}));
    EXPECT_EQ(t.P.Buf()[32767], c.Byte);
  }
  t.P.LimpiaBuf("$41");
  // Offset 17 is the second byte of the $0010 line, and 7 is not printable, so the text column
  // must show a dot.
  t.P.Buf()[17] = 7;
  t.Toma();
  t.P.VuelcaBuf();
  const TLineas v = t.Toma();
  ASSERT_EQ(v.size(), 34u);  // the command, 32 lines of 16 bytes, the empty line
  EXPECT_EQ(v[1], "$0000 | 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 | AAAAAAAAAAAAAAAA");
  EXPECT_EQ(v[2], "$0010 | 41 07 41 41 41 41 41 41 41 41 41 41 41 41 41 41 | A.AAAAAAAAAAAAAA");
  EXPECT_EQ(v[32].substr(0, 8), "$01F0 | ");
}

TEST(PanelFDC, FormateaPistaLeeIDsYEscribe) {
  TPanelPrueba t(Disco({40, 1, 9, 2}));
  t.A.Vel = 0;  // high density, 18 sectors
  t.A.PCil = t.A.SCil = 2;
  t.A.Gap3 = 0x6C;
  t.Toma();
  t.P.FormateaPista();
  const TLineas f = t.Toma();
  EXPECT_EQ(f[0], "Comando   : Formatear pista");
  EXPECT_EQ(f[1], "Parámetros: (O=MFM, V=500K, C=02, H=0) - (C=02, H=0, S=01, N=512, G=108)");
  EXPECT_EQ(f[2], "Resultado : (ST0=$00, ST1=$00, ST2=$00) - (C=02, H=0, S=00, N=2)");
  t.P.LeeIDs();
  const TLineas ids = t.Toma();
  // The command, 18 sector IDs and the empty line.
  ASSERT_EQ(ids.size(), 20u);
  EXPECT_EQ(ids[1], "C=02, H=0, S=01, N=2, T=0,000ms");
  // The IDs are spread over a 200 ms turn: 17 * 200 / 18 = 188,888.
  EXPECT_EQ(ids[18], "C=02, H=0, S=18, N=2, T=188,888ms");
  t.P.LimpiaBuf("$5A");
  t.A.SSec = 18;
  t.P.EscribeSec();
  t.P.LimpiaBuf("0");
  t.P.LeeSec();
  EXPECT_EQ(t.P.Buf()[511], 0x5A);
  // The read replaced 512 bytes only; the next byte still holds the 0 fill.
  EXPECT_EQ(t.P.Buf()[512], 0);
  // A first sector above the last one is refused with an exception.
  t.A.Sec0 = 5;
  t.A.Sec1 = 4;
  EXPECT_THROW(t.P.FormateaPista(), EDisco);
}

TEST(PanelFDC, LineaDeOrdenes) {
  TUnidad u(fdc::TDiscoVirtual{});
  const std::string v = "--virtual-floppy", a = "A=" + u.Ruta;
  fdc::SueltaVirtuales();  // the file is the command's now
  auto r = apoyo::Ejecuta(
      {v, a, "--floppy-format", "80x2x18x512,500K,gap3=108", "floppy", "format", "A"});
  ASSERT_EQ(r.Codigo, 0) << r.Errores;
  r = apoyo::Ejecuta({v, a, "floppy", "detect", "A"});
  EXPECT_EQ(r.Salida, "Detectado: C:80, H:2, S:18, N:2\n80x2x18x512,500K,MFM\n");
  r = apoyo::Ejecuta(
      {v, a, "--floppy-format", "80x2x18x512,500K", "floppy", "read-id", "A", "79", "1"});
  EXPECT_EQ(r.Salida.substr(0, 31), "C=79, H=1, S=01, N=2, T=0,000ms");
  // The words run from left to right on one buffer and one set of settings. The $41 in the dump
  // can only have come back from the disk, since the buffer was filled with 0 after the write.
  // With size=128 the dump has 8 lines, the last at $0070.
  r = apoyo::Ejecuta({v, a, "floppy", "panel", "A", "rate=500K", "fill", "$41", "sector=3",
                      "write-sector", "fill", "0", "read-sector", "size=128", "dump"});
  EXPECT_NE(r.Salida.find("$0070 | 41 41"), std::string::npos) << r.Salida;
  EXPECT_EQ(r.Salida.find("$0080"), std::string::npos);
  r = apoyo::Ejecuta({v, a, "floppy", "detect", "C"});
  EXPECT_EQ(r.Codigo, 2);
  r = apoyo::Ejecuta({"floppy", "detect", "A"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_NE(r.Errores.find("FdRawCmd"), std::string::npos);
}

}  // namespace
