/*
 * Works a floppy controller from the command line: global options attach virtual drives and set
 * the format, then Floppy runs one action on drive A or B. FMTActual carries the format from
 * --floppy-format to the format action, so options have to be handled before Floppy runs. In the
 * panel, setting steps and command steps share one settings object and are taken from left to
 * right. Arguments that cannot be read end in Uso, which throws the usage error.
 */
#include "cli/disquete.h"

#include <unistd.h>

#include <iostream>

#include "cli/dispositivos.h"
#include "hardware/bajo_nivel.h"
#include "hardware/panel_fdc.h"

const char* const kUsoDisquete =
    "  floppy detect A|B                the geometry of the disk in the drive\n"
    "  floppy format A|B                format every track with the floppy format\n"
    "  floppy read-id A|B C H           the sector IDs of a track with their times\n"
    "  floppy panel A|B STEP...         the controller panel: each STEP is a setting\n"
    "                                   KEY=VALUE or a command (read-sector, write-sector,\n"
    "                                   read-ids, format-track, dump, fill VALUE, clear-log);\n"
    "                                   keys: encoding rate track-cyl track-head cyl head\n"
    "                                   sector size gap-rw gap-format first last filler\n"
    "  --virtual-floppy A=PATH[,B=PATH] drives of the virtual controller (Extended DSK)\n"
    "  --floppy-format CxHxSxL[,RATE][,FM|MFM][,gap3=N]\n"
    "                                   the floppy format (80x2x9x512,250K,MFM at start);\n"
    "                                   RATE 500K, 300K, 250K or 1M\n";

namespace {

// Being noreturn lets Unidad, Indice and Numero end with this call instead of a return value.
[[noreturn]] void Uso(const std::string& M) { throw EUsoDispositivo(M); }

int Unidad(const std::string& S) {
  if (S == "A" || S == "a" || S == "A:" || S == "a:") return 0;
  if (S == "B" || S == "b" || S == "B:" || S == "b:") return 1;
  Uso("a floppy drive is A or B, not '" + S + "'");
}

// The result is the position in Lista, and callers store that position as the setting, so the
// order of the tables matters. N must not exceed the table's length. The match is exact, including
// case.
int Indice(const std::string& V, const char* const* Lista, int N, const char* Que) {
  for (int i = 0; i < N; ++i)
    if (V == Lista[i]) return i;
  Uso(std::string("unknown ") + Que + " '" + V + "'");
}

// Both limits are included: with 0 to 82, 82 passes and 83 is refused. The range is checked before
// the cast to int, so nothing is cut off.
int Numero(const std::string& V, int Min, int Max, const std::string& Que) {
  const auto n = LeeEnteroPanel(V);
  if (!n || *n < Min || *n > Max)
    Uso(Que + " goes from " + std::to_string(Min) + " to " + std::to_string(Max) + ", not '" + V +
        "'");
  return int(*n);
}

// The geometry must be the first field; the others may follow in any order, and one not given
// keeps its current value. For "80x2x9x512,250K,MFM", i takes the values 0, 11 and 16, then 20,
// which is past the length of 19 and ends the loop.
void LeeFormato(const std::string& V) {
  TFMT f = FMTActual;
  size_t i = 0;
  bool geometria = false;
  // i may equal the length, so a trailing comma gives one more, empty field that is examined like
  // the others and not silently dropped.
  while (i <= V.size()) {
    size_t j = V.find(',', i);
    if (j == std::string::npos) j = V.size();
    const std::string t = V.substr(i, j - i);
    if (!geometria) {
      if (!LeeGeometria(t, f)) Uso("not a floppy geometry CxHxSxL: '" + t + "'");
      geometria = true;
    } else if (t == "FM" || t == "MFM") {
      f.F = t == "FM" ? 0 : fdc::kMFM;
    } else if (t.rfind("gap3=", 0) == 0) {
      f.G3 = Numero(t.substr(5), 0, 255, "gap3");
    } else {
      f.D = Indice(t, kVelocidades, 4, "rate");
    }
    i = j + 1;
  }
  // The work was done on a copy, so an error in any field leaves the current format untouched.
  FMTActual = f;
}

void Escribe(const std::string& L) { std::cout << L << "\n"; }

// K doubles as the name in the error text: "cyl=83" gives "cyl goes from 0 to 82, not '83'". A
// good value is stored at once and stays stored if a later step fails.
void Ajusta(TAjustesPanel& A, const std::string& K, const std::string& V) {
  if (K == "encoding")
    A.Cod = Indice(V, kCodificaciones, 2, "encoding");
  else if (K == "rate")
    A.Vel = Indice(V, kVelocidades, 4, "rate");
  else if (K == "track-cyl")
    A.PCil = Numero(V, 0, 82, K);
  else if (K == "track-head")
    A.PCab = Numero(V, 0, 1, K);
  else if (K == "cyl")
    A.SCil = Numero(V, 0, 82, K);
  else if (K == "head")
    A.SCab = Numero(V, 0, 1, K);
  else if (K == "sector")
    A.SSec = Numero(V, 0, 255, K);
  else if (K == "size")
    A.Tam = Indice(V, kTamanos, 8, "sector size");
  else if (K == "gap-rw")
    A.Gap2 = Numero(V, 0, 255, K);
  else if (K == "gap-format")
    A.Gap3 = Numero(V, 0, 255, K);
  else if (K == "first")
    A.Sec0 = Numero(V, 0, 255, K);
  else if (K == "last")
    A.Sec1 = Numero(V, 0, 255, K);
  else if (K == "filler")
    A.Rel = Numero(V, 0, 255, K);
  else
    Uso("unknown panel setting '" + K + "'");
}

// Steps are not checked beforehand: an unknown one throws after those to its left have already
// run. Since a is a reference, settings are changed in the shared object and not in a local copy.
int Panel(int U, const std::vector<std::string>& Pasos) {
  TAjustesPanel& a = AjustesPanel();
  TPanelFDC p(U, a, &Escribe);
  for (size_t i = 0; i < Pasos.size(); ++i) {
    const std::string& s = Pasos[i];
    // This test comes first, so a step containing "=" is taken as a setting. It is cut at the
    // first "=", and any further ones belong to the value.
    if (const size_t e = s.find('='); e != std::string::npos)
      Ajusta(a, s.substr(0, e), s.substr(e + 1));
    else if (s == "read-sector")
      p.LeeSec();
    else if (s == "write-sector")
      p.EscribeSec();
    else if (s == "read-ids")
      p.LeeIDs();
    else if (s == "format-track")
      p.FormateaPista();
    else if (s == "dump")
      p.VuelcaBuf();
    else if (s == "clear-log")
      continue;  // a terminal keeps what it showed
    else if (s == "fill") {
      if (i + 1 >= Pasos.size()) Uso("fill needs a VALUE");
      // Advancing i consumes VALUE, so it is not read as a step of its own. A value LimpiaBuf
      // rejects is reported and the next step still runs.
      if (!p.LimpiaBuf(Pasos[++i])) std::cerr << "sectorama: Número no válido\n";
    } else
      Uso("unknown panel step '" + s + "'");
  }
  return 0;
}

}  // namespace

// Valor is called only after a name matches, so a foreign option keeps its value for another
// handler.
bool OpcionDisquete(const std::string& S, std::string (*Valor)(void*), void* Ctx) {
  if (S == "--virtual-floppy")
    fdc::AdjuntaVirtuales(Valor(Ctx));
  else if (S == "--floppy-format")
    LeeFormato(Valor(Ctx));
  else
    return false;
  return true;
}

void IniciaDisquete() { fdc::Comprueba(); }

// The drive letter is checked before the controller is looked for, but the action's name only at
// the end, so without a controller an unknown action reports the missing controller.
int Floppy(const std::vector<std::string>& Args) {
  if (Args.size() < 2) Uso("floppy needs an action and a drive");
  const std::string& accion = Args[0];
  const int u = Unidad(Args[1]);
  const std::vector<std::string> resto(Args.begin() + 2, Args.end());
  if (!fdc::Presente()) throw EDisco(T("No se encuentra la versión requerida de FdRawCmd"));
  if (accion == "detect") {
    if (!resto.empty()) Uso("detect takes only the drive");
    const TFMT f = DetectaUnidad(u);
    Escribe(TextoDetectado(f));
    // This prints the syntax --floppy-format reads, so the line can be passed back as its value.
    // The sector size is 128 shifted by N: N = 2 gives 512. The mask keeps the index inside the
    // four rates.
    Escribe(Formato("%dx%dx%dx%d,%s,%s", f.C, f.H, f.S, 128 << f.N, kVelocidades[f.D & 3],
                    f.F ? "MFM" : "FM"));
    return 0;
  }
  if (accion == "format") {
    if (!resto.empty()) Uso("format takes only the drive (the format: --floppy-format)");
    const TFMT f = FMTActual;
    const bool tty = isatty(2);
    // c counts from zero, hence the + 1. The carriage return rewrites a single line, which only
    // makes sense on a terminal, so redirected output gets no progress.
    FormateaUnidad(u, [&](int c) {
      if (tty) std::cerr << "\r" << TextoFormateando() << " " << c + 1 << "/" << f.C << std::flush;
    });
    if (tty) std::cerr << "\n";
    return 0;
  }
  if (accion == "read-id") {
    if (resto.size() != 2) Uso("read-id takes the drive, a cylinder and a head");
    const int c = Numero(resto[0], 0, 82, "cylinder"), h = Numero(resto[1], 0, 1, "head");
    for (const auto& i : AbreUnidad(u)->LeeIDs(c, h)) Escribe(LineaID(i));
    return 0;
  }
  if (accion == "panel") return Panel(u, resto);
  Uso("unknown floppy action '" + accion + "'");
}
