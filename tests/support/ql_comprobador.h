#pragma once
// A QubIDE volume checked straight from its bytes, with no help from the production
// code: walks the directory tree from the map and tells what a crash or a fault left
// behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/registros.h"

namespace qlfix {

struct TInformeQubIDE {
  // Damage: a file number named by two entries (two entries on one chain), an entry
  // whose blocks the map does not give it (an entry on free blocks), a free count that
  // does not match the map.
  std::vector<std::string> Faltas;
  int Perdidos = 0;  // blocks taken by no entry (allowed after a crash)
  int Entradas = 0;  // used slots found
};

// V is the volume in QL byte order, from its header on.
TInformeQubIDE CompruebaQubIDE(const std::vector<uint8_t>& V);

// The check as a test expectation: no damage, and no lost block when SinPerdidos.
inline void SinDanos(const std::vector<uint8_t>& Img, bool SinPerdidos, const std::string& Donde) {
  const auto r = CompruebaQubIDE(Img);
  for (auto& f : r.Faltas) ADD_FAILURE() << Donde << ": " << f;
  if (SinPerdidos) {
    EXPECT_EQ(r.Perdidos, 0) << Donde;
  }
}

// A memory image that stops writing at write number FallaEn (counted from 0), as a
// crash would: that write and every later one fail, the earlier ones have landed.
// FallaEn = -1 writes again (a full disk that got room back).
class TFlujoQueFalla : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  int Escrituras = 0;
  int FallaEn = -1;
  void WriteAt(uint64_t Pos, std::span<const uint8_t> B) override {
    if (FallaEn >= 0 && Escrituras++ >= FallaEn) throw EImagen("write failed");
    if (FallaEn < 0) ++Escrituras;
    TMemoryStream::WriteAt(Pos, B);
  }
};

struct TAbierto {
  std::unique_ptr<TDisco> D;
  TFlujoQueFalla* F = nullptr;
  TSistema& S() { return *D->Particiones.at(0); }
};
inline TAbierto AbreQueFalla(const std::vector<uint8_t>& Img) {
  auto f = std::make_unique<TFlujoQueFalla>(Img, "disco.img");
  TAbierto a;
  a.F = f.get();
  a.D = AbreFlujo(std::move(f), true);
  return a;
}

// An action swept over its crash points: run whole once to count its writes, then for
// every k on a fresh copy of Img that crashes at write k. The medium must show no
// damage; Repite (Haz when empty), run with writes working again in the same session,
// must finish the action with no block lost and leave what the whole run left, as
// Estado of a reopening tells it.
struct TBarrido {
  std::string Que;
  std::function<void(TSistema&)> Haz;
  std::function<void(TSistema&)> Repite = {};
};
void BarreFallos(const std::vector<uint8_t>& Img, const TBarrido& A,
                 const std::function<std::vector<std::string>(TDisco&)>& Estado);

}  // namespace qlfix
