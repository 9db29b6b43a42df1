// The reserve of small records: records of every size stay apart and keep their bytes
// while others of their size and of other sizes come and go in any order.
#include "core/reserva.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

TEST(Reserva, RegistrosQueVanYVienenNoSeSolapan) {
  struct TVivo {
    uint8_t* P;
    size_t N;
    uint8_t Marca;
  };
  std::vector<TVivo> vivos;
  std::mt19937 azar(7);
  auto comprueba = [](const TVivo& v) {
    for (size_t i = 0; i < v.N; ++i) ASSERT_EQ(v.P[i], v.Marca) << "record of " << v.N;
  };
  for (int paso = 0; paso < 200000; ++paso) {
    if (!vivos.empty() && azar() % 3 == 0) {
      const size_t k = azar() % vivos.size();
      comprueba(vivos[k]);
      reserva::Devuelve(vivos[k].P, vivos[k].N);
      vivos[k] = vivos.back();
      vivos.pop_back();
      continue;
    }
    const size_t n = 1 + azar() % 300;  // past the largest size class too
    auto* p = static_cast<uint8_t*>(reserva::Pide(n));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(void*), 0u);
    const auto m = uint8_t(paso);
    std::memset(p, m, n);
    vivos.push_back({p, n, m});
  }
  for (auto& v : vivos) {
    comprueba(v);
    reserva::Devuelve(v.P, v.N);
  }
}
