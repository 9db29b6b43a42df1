// Arbitrary bytes as a QL floppy ("QL5A" or "QL5B"), in the three editions (two
// sector translations), read with and without headers.
#include <cstring>
#include <vector>

#include "core/opciones.h"
#include "fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  std::vector<uint8_t> d(Data + 1, Data + Size);
  if (d.size() < 512) d.resize(512, 0);
  std::memcpy(d.data(), (Data[0] & 1) ? "QL5B" : "QL5A", 4);
  const TOpciones op{.ExtraerCab = (Data[0] & 2) != 0};
  for (const char* ed : {"img-ql-en", "img-ql", "img"})
    fuzz::AbreYRecorre(d.data(), d.size(), "fl.img", ed, op);
  return 0;
}
