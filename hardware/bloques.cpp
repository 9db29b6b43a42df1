/*
 * Transfers sectors in large runs and falls back to single sectors when a run fails, asking an
 * installable handler what to do with each sector that still fails. The handler and a process-wide
 * list of ignored sectors are shared by all devices under one mutex. An ignored sector is entered
 * both there and in its own device's list.
 */
#include "hardware/bloques.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "hardware/pregunta.h"

namespace {
std::mutex g_cerrojo;
TPreguntaSector g_pregunta;
std::vector<TSectorIgnorado> g_ignorados;
constexpr size_t kRun = size_t(1) << 20;  // bytes per device call
}  // namespace

TPreguntaSector PonPreguntaSector(TPreguntaSector F) {
  std::lock_guard<std::mutex> g(g_cerrojo);
  // The previous handler goes back to the caller, who can reinstall it later.
  std::swap(g_pregunta, F);
  return F;
}

TRespuestaSector PreguntaSector(const std::string& Texto) {
  TPreguntaSector f;
  {
    std::lock_guard<std::mutex> g(g_cerrojo);
    // The handler is copied under the lock but called outside it, so a long wait for the answer
    // blocks nobody and the handler may itself use these functions. With none installed the answer
    // is Cancelar.
    f = g_pregunta;
  }
  return f ? f(Texto) : TRespuestaSector::Cancelar;
}

std::vector<TSectorIgnorado> TomaIgnorados() {
  std::lock_guard<std::mutex> g(g_cerrojo);
  return std::exchange(g_ignorados, {});
}

void AnotaIgnorado(const TSectorIgnorado& S) {
  std::lock_guard<std::mutex> g(g_cerrojo);
  g_ignorados.push_back(S);
}

int32_t TIm_Bloques::MaxRun() const {
  // 512-byte sectors give 2048 per call. A sector longer than 1 MiB would give 0 and the transfer
  // loops would never advance, hence the minimum of 1.
  const size_t n = kRun >> Geo_.LSector;
  return n ? int32_t(n) : 1;
}

void TIm_Bloques::Ignora(int64_t LBA, bool Escritura) {
  Ignorados.push_back({LBA, Escritura});
  AnotaIgnorado({LBA, Escritura});
  Registra(Formato(Escritura ? T("Sector LBA %d sin escribir (ignorado)")
                             : T("Sector LBA %d leído como ceros (ignorado)"),
                   LBA));
}

void TIm_Bloques::Lee(int64_t N, int32_t C, std::span<uint8_t> B) {
  const size_t ls = LongSector();
  for (int32_t hecho = 0; hecho < C;) {
    const int32_t n = std::min(C - hecho, MaxRun());
    uint8_t* p = B.data() + size_t(hecho) * ls;
    if (!LeeCrudo(N + hecho, n, p)) {
      for (int32_t i = 0; i < n; ++i) {
        const int64_t lba = N + hecho + i;
        uint8_t* s = p + size_t(i) * ls;
        // Any answer but Cancelar or Ignorar tries the same sector again, without limit.
        while (!LeeSector(lba, s)) {
          const std::string m = Formato(T("Error leyendo sector LBA %d"), lba);
          const TRespuestaSector r = PreguntaSector(m);
          if (r == TRespuestaSector::Cancelar) throw EDisco(m);
          if (r == TRespuestaSector::Ignorar) {
            // The failed read may have left part of its data in the buffer.
            std::memset(s, 0, ls);
            Ignora(lba, false);
            break;
          }
        }
      }
    }
    hecho += n;
  }
}

void TIm_Bloques::Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) {
  const size_t ls = LongSector();
  for (int32_t hecho = 0; hecho < C;) {
    const int32_t n = std::min(C - hecho, MaxRun());
    const uint8_t* p = B.data() + size_t(hecho) * ls;
    if (!EscribeCrudo(N + hecho, n, p)) {
      // The failed run may have been partly written; all its sectors are written again, one by
      // one.
      for (int32_t i = 0; i < n; ++i) {
        const int64_t lba = N + hecho + i;
        while (!EscribeCrudo(lba, 1, p + size_t(i) * ls)) {
          const std::string m = Formato(T("Error escribiendo sector LBA %d"), lba);
          const TRespuestaSector r = PreguntaSector(m);
          if (r == TRespuestaSector::Cancelar) throw EDisco(m);
          if (r == TRespuestaSector::Ignorar) {
            Ignora(lba, true);
            break;
          }
        }
      }
    }
    hecho += n;
  }
}
