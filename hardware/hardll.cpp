#include "hardware/hardll.h"

#include <algorithm>
#include <cstring>

#include "core/edicion.h"
#include "core/lector.h"
#include "hardware/discos.h"
#include "hardware/pregunta.h"

using namespace fdc;

TFMT FMTActual = kFMTInicial;

std::unique_ptr<TImagen> CreaHardLL(const std::string& Path) {
  return std::make_unique<TIm_HardLL>(Path);
}

namespace {
// The chooser's floppy rows, present whenever this layer is linked in.
const bool g_filas = [] {
  // The initialiser runs for its side effect, installing the callback; the drives are looked for
  // when the callback is called, so the rows follow the state at that moment.
  FilasExtra = [] {
    std::vector<TGrupoDiscos> r;
    if (!fdc::Presente()) return r;
    TGrupoDiscos g{"FDRawCmd", {}};
    // The drives answer no geometry query: their columns show "-".
    for (const char* n : {"FdRaw0", "FdRaw1"}) g.Filas.push_back({n, "-", "-", "-"});
    r.push_back(std::move(g));
    return r;
  };
  return true;
}();
}  // namespace

// Reports the first field out of range. The limits also protect later code: S and H of at least 1
// keep the divisions in Lee and Escribe from dividing by zero, and values up to 255 survive the
// narrowing to bytes in PonFMT.
std::string FMTNoValido(const TFMT& V) {
  if (V.C < 1 || V.C > 255) return Formato("cilindros %d (de 1 a 255)", V.C);
  if (V.H < 1 || V.H > 2) return Formato("cabezas %d (1 o 2)", V.H);
  if (V.S < 1 || V.S > 255) return Formato("sectores %d (de 1 a 255)", V.S);
  if (V.N < 0 || V.N > 7) return Formato("tamaño %d (de 0 a 7)", V.N);
  if (V.D < 0 || V.D > 3) return Formato("velocidad %d (de 0 a 3)", V.D);
  if (V.G2 < 0 || V.G2 > 255 || V.G3 < 0 || V.G3 > 255) return "GAP (de 0 a 255)";
  if (V.F != 0 && V.F != kMFM) return Formato("codificación %d (0 o 64)", V.F);
  return {};
}

TIm_HardLL::TIm_HardLL(const std::string& Path) {
  RW_ = true;
  Errores = true;
  Handle = fdc::Abre(Path);
  // Every later command would fail: say so now, once.
  if (!Handle) throw EImagen(T("No se puede acceder al hardware"));
  PonFMT(FMTActual);
}

TFMT TIm_HardLL::FMT() const {
  return {Geo_.NPistas, Geo_.NCaras, Geo_.NSectores, LSector7, Gap2, Gap3, DataRate, Flag};
}

void TIm_HardLL::PonFMT(const TFMT& V) {
  const std::string e = FMTNoValido(V);
  if (!e.empty()) throw EDisco("Formato no válido: " + e);
  Geo_.NPistas = V.C;
  Geo_.NCaras = V.H;
  Geo_.NSectores = V.S;
  LSector7 = V.N;
  Gap2 = uint8_t(V.G2);
  Gap3 = uint8_t(V.G3);
  DataRate = uint8_t(V.D);
  Flag = uint8_t(V.F);
  Geo_.LSector = V.N + 7;
  TSector = 1 << Geo_.LSector;
  Geo_.NSects = int64_t(V.C) * V.H * V.S;
  const uint8_t d = DataRate;
  Handle->Llama(kVelocidad, {&d, 1}, {});
  Handle->Llama(kReset, {}, {});
}

// If the query itself fails, the result is all zeros.
FD_CMD_RESULT TIm_HardLL::Resultado() {
  FD_CMD_RESULT r{};
  uint8_t b[sizeof r] = {};
  if (Handle->Llama(kResultado, {}, b)) std::memcpy(&r, b, sizeof r);
  return r;
}

void TIm_HardLL::LeerProps(TLineas& S) {
  S.push_back("Tipo=FdRawCmd");
  TImagen::LeerProps(S);
}

// Call it straight after the failed command: the controller keeps only the last command's result,
// and another command would replace it.
std::string TIm_HardLL::TextoResultado() {
  const FD_CMD_RESULT r = Resultado();
  return Formato("\r\nSt0=%d, St1=%d, St2=%d\r\nC=%d, H=%d, S=%d, N=%d", r.St0, r.St1, r.St2, r.Cyl,
                 r.Head, r.Sector, r.Size);
}

// Tries the seek up to three times. With Errores off a failed seek returns normally, and the
// caller goes on to send its command.
void TIm_HardLL::Posiciona(int C, int H) {
  const uint8_t e[2] = {uint8_t(C), uint8_t(H)};
  for (int i = 0; i < 3; ++i)
    if (Handle->Llama(kSeek, e, {})) return;
  if (Errores) throw EDisco(Formato("Error en Seek: C=%d, H=%d", C, H) + TextoResultado());
}

// PH picks the side of the disk, while C, H and S are matched against the recorded ID, so the two
// heads may differ.
std::vector<uint8_t> TIm_HardLL::Transferencia(int PH, int C, int H, int S) const {
  return {Flag,           uint8_t(PH), uint8_t(C), uint8_t(H), uint8_t(S), uint8_t(LSector7),
          uint8_t(S + 1), Gap2,        0xFF};
}

int64_t TIm_HardLL::LBA(int PC, int PH, int S) const {
  if (S < 1 || S > Geo_.NSectores || PH < 0 || PH >= Geo_.NCaras || PC < 0 || PC >= Geo_.NPistas)
    return -1;
  return (int64_t(PC) * Geo_.NCaras + PH) * Geo_.NSectores + S - 1;
}

void TIm_HardLL::Sector(bool Escribe, int PC, int C, int PH, int H, int S, std::span<uint8_t> B) {
  Posiciona(PC, PH);
  const std::vector<uint8_t> bloque = Transferencia(PH, C, H, S);
  const uint32_t codigo = Escribe ? kEscribeDatos : kLeeDatos;
  // Repeats until the command succeeds, the user cancels or ignores, or, with Errores off, after
  // the first failure, leaving B as the command left it.
  while (!Handle->Llama(codigo, bloque, B)) {
    if (!Errores) return;
    const std::string m = Formato(
        Escribe ? "Error escribiendo sector C:%d H:%d S:%d" : "Error leyendo sector C:%d H:%d S:%d",
        C, H, S);
    const TRespuestaSector r = PreguntaSector(m);
    if (r == TRespuestaSector::Cancelar) throw EDisco(m);
    if (r == TRespuestaSector::Ignorar) {
      // A failed read may already have delivered data, as with a bad data CRC, so the buffer is
      // cleared to match what the log says.
      if (!Escribe) std::fill(B.begin(), B.end(), 0);
      // A sector addressed by an ID outside the geometry has no LBA: it is logged but not noted.
      if (const int64_t lba = LBA(PC, PH, S); lba >= 0) AnotaIgnorado({lba, Escribe});
      Registra(m + (Escribe ? ": sin escribir (ignorado)" : ": leído como ceros (ignorado)"));
      return;
    }
    // Retry: back to cylinder 0 and out again, so a head that lost its place finds the
    // track before the command is sent again.
    Handle->Llama(kRecalibra, {}, {});
    Posiciona(PC, PH);
  }
}

void TIm_HardLL::LeeSector(int PC, int C, int PH, int H, int S, std::span<uint8_t> B) {
  // The command needs room for a whole sector, so a shorter B is served from this buffer and gets
  // only the first bytes.
  std::vector<uint8_t> b(size_t(TSector), 0);
  Sector(false, PC, C, PH, H, S, b);
  std::copy_n(b.begin(), std::min(b.size(), B.size()), B.begin());
}

void TIm_HardLL::EscribeSector(int PC, int C, int PH, int H, int S, std::span<const uint8_t> B) {
  // A B shorter than a sector is completed with zeros.
  std::vector<uint8_t> b(size_t(TSector), 0);
  std::copy_n(B.begin(), std::min(b.size(), B.size()), b.begin());
  Sector(true, PC, C, PH, H, S, b);
}

void TIm_HardLL::Lee(int64_t N, int32_t C, std::span<uint8_t> B) {
  int64_t i = N % Geo_.NSectores, t = N / Geo_.NSectores;
  int64_t ph = t % Geo_.NCaras, pc = t / Geo_.NCaras;
  for (int32_t k = 0; k < C; ++k) {
    LeeSector(int(pc), int(pc), int(ph), int(ph), int(i + 1),
              B.subspan(size_t(k) * TSector, size_t(TSector)));
    if (++i == Geo_.NSectores) {
      i = 0;
      if (++ph == Geo_.NCaras) ph = 0, ++pc;
    }
  }
}

void TIm_HardLL::Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) {
  int64_t i = N % Geo_.NSectores, t = N / Geo_.NSectores;
  int64_t ph = t % Geo_.NCaras, pc = t / Geo_.NCaras;
  for (int32_t k = 0; k < C; ++k) {
    EscribeSector(int(pc), int(pc), int(ph), int(ph), int(i + 1),
                  B.subspan(size_t(k) * TSector, size_t(TSector)));
    if (++i == Geo_.NSectores) {
      i = 0;
      if (++ph == Geo_.NCaras) ph = 0, ++pc;
    }
  }
}

void TIm_HardLL::Formatea(int PC, int C, int PH, int H, int F, const TArrId& A) {
  // The 1024-byte block holds 254 IDs after its six bytes.
  if (A.size() > kMaxIdsFormato)
    throw EDisco(Formato("Demasiados sectores para una pista: %d (caben %d)", int64_t(A.size()),
                         int64_t(kMaxIdsFormato)));
  Posiciona(PC, PH);
  std::vector<uint8_t> b(kBloqueFormato, 0);
  b[0] = Flag;
  b[1] = uint8_t(PH);
  b[2] = uint8_t(LSector7);
  b[3] = uint8_t(A.size());
  b[4] = Gap3;
  b[5] = uint8_t(F);
  // The IDs go in as they stand, four bytes each, so their order in A becomes the order on the
  // track.
  std::memcpy(b.data() + kCabeceraFormato, A.data(), A.size() * sizeof(FD_ID_HEADER));
  if (!Handle->Llama(kFormateaPista, b, {}) && Errores) {
    const char* m =
        Edicion().Ingles ? "Error en formateo: C=%d, H=%d" : "Error en Scan: C=%d, H=%d";
    throw EDisco(Formato(m, C, H) + TextoResultado());
  }
}

TArrTId TIm_HardLL::LeeIDs(int C, int H) {
  Posiciona(C, H);
  const uint8_t e[2] = {Flag, uint8_t(H)};
  std::vector<uint8_t> b(kBloqueFormato, 0);
  if (!Handle->Llama(kEscaneoTemporizado, e, b)) {
    if (Errores) {
      const char* m =
          Edicion().Ingles ? "Error en escaneo: C=%d, H=%d" : "Error en Scan: C=%d, H=%d";
      throw EDisco(Formato(m, C, H) + TextoResultado());
    }
    // With Errores off a failed scan counts as an empty track: the zeroed count byte yields no
    // IDs.
    std::fill(b.begin(), b.end(), 0);
  }
  // The block holds 127 IDs: a count above that is the driver's mistake.
  const size_t n = std::min<size_t>(b[0], kMaxIdsEscaneo);
  TArrTId r(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = b.data() + kCabeceraEscaneo + 8 * i;
    r[i] = {lec::Le32(p), p[4], p[5], p[6], p[7]};
  }
  return r;
}

// Each trial goes through PonFMT, so the object's own format changes as the search advances.
void TIm_HardLL::DetectaFMT() {
  TFMT v = FMT();
  TArrTId ids;
  // MFM is tried at all four rates before FM, and the first pair that meets an ID wins. An empty
  // scan moves on to the next pair, but a failed one raises while Errores is set.
  for (int e = 1; e >= 0 && ids.empty(); --e)
    for (int d : {3, 2, 1, 0}) {
      v.D = d;
      v.F = e * kMFM;
      PonFMT(v);
      ids = LeeIDs(0, 0);
      if (!ids.empty()) break;
    }
  if (ids.empty()) throw EDisco("No se puede determinar la codificación y velocidad");
  // The number of IDs met on cylinder 0, head 0 becomes the sectors per track, whatever their
  // numbers.
  v.S = int32_t(ids.size());
  v.N = ids[0].Size;
  for (auto& i : ids)
    if (i.Size != v.N) throw EDisco("Tamaño de sector heterogeneo");
  if (v.N > 7) throw EDisco(Formato("Tamaño de sector no válido: N=%d", v.N));
  v.H = LeeIDs(0, 1).empty() ? 1 : 2;
  if (LeeIDs(39, 0).empty()) throw EDisco("Menos de 40 pistas");
  // Only a few cylinders are probed: IDs on 41 and 79 but none on 81 give 80, and none on 41 gives
  // 40.
  v.C = 40;
  if (!LeeIDs(41, 0).empty()) {
    v.C = 42;
    if (!LeeIDs(79, 0).empty()) {
      v.C = 80;
      if (!LeeIDs(81, 0).empty()) v.C = 82;
    }
  }
  PonFMT(v);
}
