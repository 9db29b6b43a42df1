/*
 * Lists the drives, copies a drive to a file or an image to a drive, and decides what happens when
 * a sector fails. OpcionSectores stores the user's choice in g_malos, and Responde, once installed
 * by InstalaPregunta, consults it during a copy, so options and installation come before the
 * copying. Each command checks its arguments before it touches a device and throws a usage error
 * if they are wrong. ListaIgnorados reports the sectors passed over, so it belongs after the copy.
 */
#include "cli/dispositivos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "core/registros.h"
#include "hardware/copia.h"
#include "hardware/discos.h"
#include "hardware/pregunta.h"

namespace {

// With these defaults a failed sector cancels at once, without a retry, when no terminal is there
// to ask.
TSectoresMalos g_malos;

using EUsoDisp = EUsoDispositivo;

// The device argument: a bare name as `devices` lists it, or its /dev path.
std::string Dispositivo(const std::string& S) {
  // Only the prefix is cut: "/dev/sda" becomes "sda", "/dev/" alone becomes empty and is refused,
  // and another path passes unchanged.
  std::string n = S.starts_with("/dev/") ? S.substr(5) : S;
  if (n.empty()) throw EUsoDisp("missing DEVICE");
  return n;
}

std::string Json(const std::string& S) {
  std::string r = "\"";
  for (char c : S) {
    if (c == '"' || c == '\\') r += '\\';
    // Control characters are dropped, not escaped. The cast matters: where char is signed, the
    // bytes of UTF-8 letters are negative and would be dropped as well.
    if ((unsigned char)c < 0x20) continue;
    r += c;
  }
  return r + "\"";
}

// The retry count belongs to the question's text, kept between calls: the same text goes on
// counting, a different one starts again at zero. With Reintentos at 2, the first two calls for a
// text answer retry and the third ignore or cancel.
TRespuestaSector Responde(const std::string& Texto) {
  static std::string ultimo;
  static int intentos = 0;
  if (Texto != ultimo) {
    ultimo = Texto;
    intentos = 0;
  }
  // Both ends must be terminals, because the question goes to standard error and the answer comes
  // from standard input. g_malos is not consulted when the user can be asked.
  if (isatty(0) && isatty(2)) {
    for (;;) {
      std::cerr << "sectorama: " << Texto << ". [c]ancel, [r]etry, [i]gnore? " << std::flush;
      std::string l;
      // End of input counts as cancel; otherwise the loop would repeat the question forever.
      if (!std::getline(std::cin, l)) return TRespuestaSector::Cancelar;
      if (l == "c") return TRespuestaSector::Cancelar;
      if (l == "r") return TRespuestaSector::Reintentar;
      if (l == "i") return TRespuestaSector::Ignorar;
    }
  }
  if (intentos++ < g_malos.Reintentos) return TRespuestaSector::Reintentar;
  return g_malos.Ignorar ? TRespuestaSector::Ignorar : TRespuestaSector::Cancelar;
}

void Lista(const char* Que, const std::vector<int64_t>& L) {
  if (L.empty()) return;
  std::cerr << "sectorama: " << L.size() << " " << Que << ":";
  for (int64_t s : L) std::cerr << " " << s;
  std::cerr << "\n";
}

}  // namespace

// Toma is called only once the name has matched, so an option that is not ours uses up no value
// and the caller can offer it elsewhere.
bool OpcionSectores(const std::string& S, std::string (*Toma)(void*), void* Ctx) {
  if (S == "--bad-sectors") {
    const std::string v = Toma(Ctx);
    if (v != "cancel" && v != "ignore") throw EUsoDisp("--bad-sectors takes cancel or ignore");
    g_malos.Ignorar = v == "ignore";
    return true;
  }
  if (S == "--retries") {
    const std::string v = Toma(Ctx);
    // Digits only and four at most, so stoi sees 0 to 9999 and can neither fail nor overflow.
    if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos)
      throw EUsoDisp("--retries takes a number");
    g_malos.Reintentos = std::stoi(v);
    return true;
  }
  return false;
}

void InstalaPregunta() { PonPreguntaSector(&Responde); }

void ListaIgnorados() {
  std::vector<int64_t> l, e;
  for (auto& s : TomaIgnorados()) (s.Escritura ? e : l).push_back(s.LBA);
  Lista("unreadable sectors ignored (read as zeros), LBA", l);
  Lista("unwritable sectors ignored (left unwritten), LBA", e);
}

int Devices(const std::vector<std::string>& Args) {
  bool json = false;
  for (auto& a : Args) {
    if (a != "--json") throw EUsoDisp("devices takes only --json");
    json = true;
  }
  const auto grupos = GruposDiscos();
  if (json) {
    std::cout << "[";
    bool primero = true;
    for (auto& g : grupos)
      for (auto& f : g.Filas) {
        // The separator goes before each entry, so no comma trails the last one; with no drives
        // the output is "[]".
        std::cout << (primero ? "\n" : ",\n") << "  {\"name\": " << Json(f.Nombre)
                  << ", \"group\": " << Json(g.Cabecera) << ", \"lba\": " << Json(f.LBA)
                  << ", \"chs\": " << Json(f.CHS) << ", \"total\": " << Json(f.Total)
                  << ", \"whole_disk\": " << (f.Fisico ? "true" : "false")
                  << ", \"queried\": " << (f.Consultado ? "true" : "false")
                  << ", \"sectors\": " << f.NSects << ", \"sector_size\": " << f.LongSector << "}";
        primero = false;
      }
    std::cout << (primero ? "]\n" : "\n]\n");
    return 0;
  }
  std::printf("%-16s %-22s %-22s %s\n", T("Nombre").c_str(), "LBA", "CHS", "Total");
  for (auto& g : grupos)
    for (auto& f : g.Filas)
      std::printf("%-16s %-22s %-22s %s\n", f.Nombre.c_str(), f.LBA.c_str(), f.CHS.c_str(),
                  f.Total.c_str());
  return 0;
}

int ReadDisc(const std::vector<std::string>& Args, bool Sobreescribe) {
  std::vector<std::string> pos;
  std::string mapa;
  // Advancing i consumes the file after --map, even if its name starts with a dash. A lone "-" is
  // too short for an option and counts as a positional argument.
  for (size_t i = 0; i < Args.size(); ++i) {
    if (Args[i] == "--map") {
      if (i + 1 == Args.size()) throw EUsoDisp("--map takes a FILE");
      mapa = Args[++i];
    } else if (Args[i].size() > 1 && Args[i][0] == '-') {
      throw EUsoDisp("unknown option '" + Args[i] + "'");
    } else {
      pos.push_back(Args[i]);
    }
  }
  if (pos.size() != 2) throw EUsoDisp("read-disc takes DEVICE FILE [--map FILE]");
  const std::string nombre = Dispositivo(pos[0]);
  struct stat st {};
  // lstat looks at the link itself, so even a dangling symbolic link counts as existing. A block
  // device node is exempt from the check.
  if (!Sobreescribe && ::lstat(pos[1].c_str(), &st) == 0 && !S_ISBLK(st.st_mode))
    throw EModelo(pos[1] + ": " + T("Ya existe el archivo") + " (--overwrite)");
  auto disp = TIm_Hardware::Crea(nombre);
  const TInformeCopia inf = LeeDisco(*disp, pos[1], mapa, {});
  (void)inf;
  return 0;
}

int WriteDisc(const std::vector<std::string>& Args) {
  std::vector<std::string> pos;
  bool verifica = false;
  for (auto& a : Args) {
    if (a == "--verify")
      verifica = true;
    else if (a.size() > 1 && a[0] == '-')
      throw EUsoDisp("unknown option '" + a + "'");
    else
      pos.push_back(a);
  }
  if (pos.size() != 2) throw EUsoDisp("write-disc takes FILE DEVICE [--verify]");
  const std::string nombre = Dispositivo(pos[1]);
  // The image is opened first: if that throws, the target device has not been opened.
  auto img = AbreImagen(pos[0]);
  auto disp = TIm_Hardware::Crea(nombre);
  EscribeDisco(*img->Hard, *disp, verifica, {});
  return 0;
}
