#pragma once
// The model's exceptions: each carries only the message the user sees.
#include <stdexcept>
#include <string>

class EModelo : public std::runtime_error {
 public:
  explicit EModelo(const std::string& Msg) : std::runtime_error(Msg) {}
};

// Image open and access failures.
class EImagen : public EModelo {
 public:
  using EModelo::EModelo;
};

// Partition-scheme, sector and controller failures.
class EDisco : public EModelo {
 public:
  using EModelo::EModelo;
};

// File-system failures (and device geometry).
class ESistema : public EModelo {
 public:
  using EModelo::EModelo;
};

// The answer of a test, or false when the test fails with a model error: a probe that
// meets a short or damaged medium takes it as "not this format".
template <class F>
bool Cumple(F&& Prueba) {
  try {
    return Prueba();
  } catch (const EModelo&) {
    return false;
  }
}
