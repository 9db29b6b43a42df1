/*
 * Decides which controller answers floppy calls and keeps the state of the virtual drives. Opening
 * a name goes through Controlador, which picks the test controller, the virtual one or the Linux
 * one, and the channel returned then takes the calls. A virtual channel points straight into its
 * slot of g_virtuales, so channels must be gone before SueltaVirtuales empties the slots. Changed
 * disks reach their files through Guarda when a channel is flushed or closed and when a drive is
 * replaced or detached.
 */
#include "hardware/fdc.h"

#include <array>
#include <optional>

#include "core/excepciones.h"
#include "core/flujo.h"
#include "core/modelo.h"
#include "core/texto.h"
#include "hardware/fdc_virtual.h"

namespace fdc {

TControlador& ControladorLinux();  // fdc_linux.cpp

namespace {

constexpr uint32_t kVersionPropia = 0x0100010B;  // what our controllers answer: 1.0.1.11

struct TAdjunto {
  std::string Ruta;
  TUnidadVirtual Unidad;
  int Abiertos = 0;
};
// Index 0 is drive A and 1 is drive B; an empty slot means nothing is attached there.
std::array<std::optional<TAdjunto>, 2> g_virtuales;
bool g_presente = false;

// Writes a changed disk back to its file.
void Guarda(TAdjunto& A) {
  if (!A.Unidad.Cambiado) return;
  const std::vector<uint8_t> b = A.Unidad.Disco.Serializa();
  auto f = TFileStream::Abre(A.Ruta, TModoFichero::LecturaEscrituraExcl);
  if (!f) throw EImagen(Formato("No se puede escribir la disquetera virtual %s", A.Ruta));
  f->WriteAt(0, b);
  // Cuts the old tail when the image has shrunk: writing 190000 bytes over a file of 200000 would
  // otherwise leave 10000 stale ones.
  f->SetSize(b.size());
  f->Flush();
  // Cleared only after everything is written, so a failure that throws leaves the disk marked and
  // the next Guarda tries again.
  A.Unidad.Cambiado = false;
}

class TCanalVirtual : public TCanal {
 public:
  // A null A marks the controller's own handle, which has no disk to save.
  TCanalVirtual(TAdjunto* A, int Unidad) : A_(A), Unidad_(Unidad) {
    if (A_) ++A_->Abiertos;
  }
  ~TCanalVirtual() override {
    if (!A_) return;
    --A_->Abiertos;
    try {
      Guarda(*A_);
    } catch (const EModelo& e) {
      Registra(e.what());  // a destructor cannot throw: the log keeps the failure
    }
  }
  bool Llama(uint32_t Codigo, std::span<const uint8_t> Entrada,
             std::span<uint8_t> Salida) override {
    if (Codigo == kVersionDriver) {
      if (Salida.size() < 4) return false;
      // Lowest byte first: 0x0100010B goes out as 0B 01 00 01, the order in which Comprueba puts
      // it together again.
      for (int i = 0; i < 4; ++i) Salida[size_t(i)] = uint8_t(kVersionPropia >> (8 * i));
      return true;
    }
    if (!A_) return false;  // the controller's own handle answers the version only
    return A_->Unidad.Llama(Unidad_, Codigo, Entrada, Salida);
  }
  void Vuelca() override {
    if (A_) Guarda(*A_);
  }

 private:
  TAdjunto* A_;
  int Unidad_;
};

class TControladorVirtual : public TControlador {
 public:
  std::unique_ptr<TCanal> Abre(const std::string& Nombre) override {
    if (Nombre == "fdrawcmd") return std::make_unique<TCanalVirtual>(nullptr, 0);
    for (int u = 0; u < 2; ++u)
      if (Nombre == "FdRaw" + std::to_string(u) && g_virtuales[size_t(u)])
        return std::make_unique<TCanalVirtual>(&*g_virtuales[size_t(u)], u);
    return nullptr;
  }
};

TControlador* g_prueba = nullptr;

}  // namespace

void UsaControlador(TControlador* C) { g_prueba = C; }

TControlador& Controlador() {
  static TControladorVirtual v;
  // The choice is made anew at each call, so attaching a drive affects the next Abre, while open
  // channels stay with the controller that made them.
  if (g_prueba) return *g_prueba;
  if (g_virtuales[0] || g_virtuales[1]) return v;
  return ControladorLinux();
}

std::unique_ptr<TCanal> Abre(const std::string& Nombre) {
  const std::string dev = "/dev/";
  const std::string n =
      Nombre.compare(0, dev.size(), dev) == 0 ? Nombre.substr(dev.size()) : Nombre;
  return Controlador().Abre(n);
}

bool Comprueba() {
  // Cleared first, so that a failed open or a refused call does not leave an earlier positive
  // answer standing.
  g_presente = false;
  auto c = Abre("fdrawcmd");
  uint8_t v[4] = {};
  if (c && c->Llama(kVersionDriver, {}, v)) {
    const uint32_t version =
        uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
    // The major number is in the top byte, so a plain integer comparison orders versions:
    // 0x0100010B passes against 0x01000109.
    g_presente = version >= kVersionMinima;
  }
  return g_presente;
}

bool Presente() { return g_presente; }

void AdjuntaVirtual(int Unidad, const std::string& Ruta) {
  if (Unidad < 0 || Unidad > 1) throw EImagen("Disquetera virtual: la unidad es A o B");
  bool protegido = false;
  auto f = TFileStream::Abre(Ruta, TModoFichero::LecturaEscrituraExcl);
  if (!f) {
    // A file that opens only for reading is still attached, as a write-protected disk.
    f = TFileStream::Abre(Ruta, TModoFichero::LecturaExcl);
    protegido = true;
  }
  if (!f) throw EImagen(Formato("No se puede abrir la disquetera virtual %s", Ruta));
  TAdjunto a;
  a.Ruta = Ruta;
  // An empty file is an unformatted disk, ready to be formatted.
  if (f->Size() > 0) a.Unidad.Disco = TDiscoVirtual::Lee(*f);
  // Must follow the load, which replaces the whole Disco and this flag with it.
  a.Unidad.Disco.Protegido = protegido;
  // The new disk is already loaded here, so a bad file leaves the old drive attached; so does a
  // failure to save the old one.
  if (g_virtuales[size_t(Unidad)]) Guarda(*g_virtuales[size_t(Unidad)]);
  g_virtuales[size_t(Unidad)] = std::move(a);
}

void AdjuntaVirtuales(const std::string& Valor) {
  size_t i = 0;
  // The <= lets an empty value through once, to be rejected below. After the last part i is size +
  // 1, which ends the loop.
  while (i <= Valor.size()) {
    // A comma belongs to the path unless the next drive's "A=" or "B=" follows it.
    size_t j = i;
    // In "A=a,1.dsk,B=b.dsk" the comma at 3 is skipped because '.' stands two places on; the one
    // at 9 is followed by "B=" and splits the value.
    for (;; ++j) {
      j = Valor.find(',', j);
      if (j == std::string::npos || (j + 2 < Valor.size() && Valor[j + 2] == '=' &&
                                     std::string("AaBb").find(Valor[j + 1]) != std::string::npos))
        break;
    }
    if (j == std::string::npos) j = Valor.size();
    const std::string parte = Valor.substr(i, j - i);
    if (parte.size() < 3 || parte[1] != '=' ||
        (parte[0] != 'A' && parte[0] != 'B' && parte[0] != 'a' && parte[0] != 'b'))
      throw EImagen(
          Formato("Disquetera virtual: se esperaba A=FICHERO o B=FICHERO, no '%s'", parte));
    // Drives attach as they are parsed, so an error in a later part leaves the earlier ones
    // attached.
    AdjuntaVirtual(parte[0] == 'A' || parte[0] == 'a' ? 0 : 1, parte.substr(2));
    i = j + 1;
  }
}

void SueltaVirtuales() {
  for (auto& a : g_virtuales) {
    // Saved before release; if saving throws, this drive stays attached.
    if (a) Guarda(*a);
    a.reset();
  }
  // The remembered answer came from a controller that may no longer serve, so Comprueba has to run
  // again.
  g_presente = false;
}

// For calls without output: the empty answer span makes a call that must return bytes, such as
// kVersionDriver, give false.
bool LlamaSimple(TCanal& C, uint32_t Codigo, std::span<const uint8_t> Entrada) {
  return C.Llama(Codigo, Entrada, {});
}

}  // namespace fdc
