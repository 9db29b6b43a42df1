#include "hardware/panel_fdc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "core/codigos.h"
#include "core/lector.h"
#include "hardware/bajo_nivel.h"

using namespace fdc;

const char* const kCodificaciones[2] = {"FM", "MFM"};
// The position is the code Aplica puts in Fmt_.D, so the order must stay.
const char* const kVelocidades[4] = {"500K", "300K", "250K", "1M"};
const char* const kTamanos[8] = {"128", "256", "512", "1024", "2048", "4096", "8192", "16384"};

namespace {

const char* const kTiposControlador[9] = {"UNKNOWN", "UNKNOWN2", "NORMAL",   "ENHANCED", "82077",
                                          "82077AA", "82078_44", "82078_64", "NATIONAL"};

}  // namespace

std::string LineaID(const FD_TIMED_ID_HEADER& I) {
  return Formato("C=%.2d, H=%d, S=%.2d, N=%d, T=%.3nms", I.Cyl, I.Head, I.Sector, I.Size,
                 double(I.RelTime) / 1000);
}

TAjustesPanel& AjustesPanel() {
  static TAjustesPanel a;
  return a;
}

// The sign comes before the base mark: "-$1F" gives -31, while "$-1" is refused. "0x" also marks
// hexadecimal.
std::optional<int64_t> LeeEnteroPanel(const std::string& S) {
  std::string t = S;
  bool neg = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    neg = t[0] == '-';
    t.erase(0, 1);
  }
  int base = 10;
  if (!t.empty() && t[0] == '$') {
    base = 16;
    t.erase(0, 1);
  } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.erase(0, 2);
  }
  // strtoll would itself skip blanks, take a second sign and stop at the first wrong character, so
  // the whole text is checked before it.
  if (t.empty() || !std::all_of(t.begin(), t.end(), [&](char c) {
        return base == 16 ? std::isxdigit(uint8_t(c)) : std::isdigit(uint8_t(c));
      }))
    return std::nullopt;
  // strtoll sets errno on overflow but never clears it.
  errno = 0;
  const long long v = std::strtoll(t.c_str(), nullptr, base);
  if (errno == ERANGE || v > 0xFFFFFFFFLL) return std::nullopt;  // a 32-bit integer
  return neg ? -v : v;
}

TPanelFDC::TPanelFDC(int Unidad, TAjustesPanel& A, TLog Log)
    : A_(A), Log_(std::move(Log)), Dev_(AbreUnidad(Unidad)), Buf_(kBuf, 0) {
  Dev_->Errores = false;
  // Keeps the device's own values in the fields Aplica does not set.
  Fmt_ = Dev_->FMT();
  TCanal& c = Dev_->HFdRawCmd();
  // The four answers are shown as they come; a failed call shows zeros.
  uint8_t v[4] = {};
  c.Llama(kVersionDriver, {}, v);
  Log_(Formato("FdRawCmd V%d.%d.%d.%d", v[3], v[2], v[1], v[0]));
  uint8_t b = 0;
  c.Llama(kVersionControlador, {}, {&b, 1});
  // The high half is the major number: $90 shows as V9.0.
  Log_(Formato("Controlador V%d.%d", b >> 4, b & 15));
  b = 0;
  c.Llama(kPartId, {}, {&b, 1});
  Log_(Formato("PART-ID: %d", b));
  uint8_t i[kInfo] = {};
  c.Llama(kInfoControlador, {}, i);
  Log_("Información:");
  Log_(Formato("  Tipo controlador: %s",
               i[0] < 9 ? std::string(kTiposControlador[i[0]]) : Formato("%d", i[0])));
  std::string vel;
  static const char* const kVel[5] = {"250K", "300K", "500K", "1M", "2M"};
  // From the highest bit down, so the fastest rate comes first: $0F gives "1M 500K 300K 250K".
  for (int bit = 4; bit >= 0; --bit)
    if (i[1] & (1 << bit)) vel += std::string(kVel[bit]) + " ";
  Log_(Formato("  Velocidades     : %s", vel));
  Log_(Formato("  Tipo bus        : %d", i[2]));
  Log_(Formato("  Nº Bus          : %d", lec::Le32(i + 3)));
  Log_(Formato("  Nº Controlador  : %d", lec::Le32(i + 7)));
  Log_(Formato("  Nº Periférico   : %d", lec::Le32(i + 11)));
  Log_("");
}

void TPanelFDC::Aplica() {
  Fmt_.F = A_.Cod * kMFM;
  Fmt_.D = A_.Vel;
  Fmt_.N = A_.Tam;
  Fmt_.G2 = A_.Gap2;
  Fmt_.G3 = A_.Gap3;
  Dev_->PonFMT(Fmt_);
}

// The masks keep a setting out of range from indexing past the tables. Gap is Gap2 for sector
// commands and Gap3 for formatting.
void TPanelFDC::LineaParametros(int Gap) {
  Log_(Formato("Parámetros: (O=%s, V=%s, C=%.2d, H=%d) - (C=%.2d, H=%d, S=%.2d, N=%s, G=%.2d)",
               kCodificaciones[A_.Cod & 1], kVelocidades[A_.Vel & 3], A_.PCil, A_.PCab, A_.SCil,
               A_.SCab, A_.SSec, kTamanos[A_.Tam & 7], Gap));
}

void TPanelFDC::LineaResultado() {
  const FD_CMD_RESULT r = Dev_->Resultado();
  Log_(Formato("Resultado : (ST0=$%.2x, ST1=$%.2x, ST2=$%.2x) - (C=%.2d, H=%d, S=%.2d, N=%d)",
               r.St0, r.St1, r.St2, r.Cyl, r.Head, r.Sector, r.Size));
  Log_("");
}

void TPanelFDC::LeeSec() {
  Aplica();
  Log_("Comando   : Leer sector");
  Dev_->LeeSector(A_.PCil, A_.SCil, A_.PCab, A_.SCab, A_.SSec, Buf_);
  LineaParametros(A_.Gap2);
  LineaResultado();
}

void TPanelFDC::EscribeSec() {
  Aplica();
  Log_("Comando   : Escribe sector");
  Dev_->EscribeSector(A_.PCil, A_.SCil, A_.PCab, A_.SCab, A_.SSec, Buf_);
  LineaParametros(A_.Gap2);
  LineaResultado();
  Dev_->Vuelca();  // on the medium when the button's command ends
}

void TPanelFDC::LeeIDs() {
  Aplica();
  Log_("Comando   : Leer IDs");
  for (const FD_TIMED_ID_HEADER& i : Dev_->LeeIDs(A_.PCil, A_.PCab)) Log_(LineaID(i));
  Log_("");
}

void TPanelFDC::FormateaPista() {
  // An empty or reversed range would lay down an unintended track.
  if (A_.Sec1 < A_.Sec0)
    throw EDisco(
        Formato("Sector Fin. (%d) menor que Sector Ini. (%d): no se formatea", A_.Sec1, A_.Sec0));
  Aplica();
  TArrId ids;
  for (int s = A_.Sec0; s <= A_.Sec1; ++s)
    ids.push_back({uint8_t(A_.SCil), uint8_t(A_.SCab), uint8_t(s), uint8_t(A_.Tam)});
  Log_("Comando   : Formatear pista");
  LineaParametros(A_.Gap3);
  Dev_->Formatea(A_.PCil, A_.SCil, A_.PCab, A_.SCab, A_.Rel, ids);
  LineaResultado();
  Dev_->Vuelca();
}

void TPanelFDC::VuelcaBuf() {
  Log_("Comando   : Volcar buffer");
  // Code 2 gives 512 bytes, 32 lines. Every size is a multiple of 16, so the rows below are full.
  const size_t n = std::min(kBuf, size_t(128) << (A_.Tam & 7));
  for (size_t o = 0; o < n; o += 16) {
    std::string l = Formato("$%.4x | ", int64_t(o));
    for (size_t k = 0; k < 16; ++k) l += Formato("%.2x ", Buf_[o + k]);
    l += "| ";
    for (size_t k = 0; k < 16; ++k) {
      const uint8_t c = Buf_[o + k];
      if (c >= 32)
        cod::PonUtf8(l, cod::De1252(c));
      else
        l += '.';
    }
    Log_(l);
  }
  Log_("");
}

bool TPanelFDC::LimpiaBuf(const std::string& Respuesta) {
  const std::optional<int64_t> v = LeeEnteroPanel(Respuesta);
  // Only the low 8 bits count: 256 fills with 0 and -1 with 255.
  const uint8_t b = uint8_t(v ? *v : 246);
  Log_(Formato("Comando   : Vaciar buffer (%d)", b));
  std::fill(Buf_.begin(), Buf_.end(), b);
  Log_("");
  return v.has_value();
}
