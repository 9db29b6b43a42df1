#pragma once
// What the tests of the 8-bit formats share: a file's content and a call's message.
#include <functional>
#include <string>
#include <vector>

#include "core/modelo.h"

namespace ochofix {

inline std::vector<uint8_t> Contenido(TArchivo& A) {
  TMemoryStream m;
  A.Lee(m);
  return m.Data;
}

// The message of the model exception F raises; "-" when it raises none.
inline std::string Error(const std::function<void()>& F) {
  try {
    F();
  } catch (const EModelo& e) {
    return e.what();
  }
  return "-";
}

}  // namespace ochofix
