#pragma once
// A device image that moves large runs of sectors per call and, where a run fails,
// goes through it one sector at a time, so that the Cancel / Retry / Ignore question
// is asked exactly for the sector that fails. Ignore gives zeros on a read and leaves
// the sector unwritten on a write; every ignored sector is kept in Ignorados and
// told to the log.
#include <cstdint>
#include <vector>

#include "core/modelo.h"
#include "hardware/pregunta.h"

class TIm_Bloques : public TIm_Hardware {
 public:
  std::vector<TSectorIgnorado> Ignorados;

  // Waits until every write so far has reached the device.
  virtual void Vacia() {}
  void Sincroniza() override { Vacia(); }

 protected:
  // The device's own transfer of C sectors from N: false when any of them fails.
  // C is never larger than MaxRun() sectors.
  virtual bool LeeCrudo(int64_t N, int32_t C, uint8_t* B) = 0;
  virtual bool EscribeCrudo(int64_t N, int32_t C, const uint8_t* B) = 0;
  // One sector on its own, where a run failed: the device may read it more exactly.
  virtual bool LeeSector(int64_t N, uint8_t* B) { return LeeCrudo(N, 1, B); }
  // The largest run of one device call.
  int32_t MaxRun() const;

  void Lee(int64_t N, int32_t C, std::span<uint8_t> B) override;
  void Escribe(int64_t N, int32_t C, std::span<const uint8_t> B) override;

 private:
  void Ignora(int64_t LBA, bool Escritura);
};
