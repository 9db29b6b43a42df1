// Arbitrary bytes behind a QL partition-table signature ("QLW1" or "LQ1W"), opened in
// both QL editions: the table, the byte exchange and every QubIDE volume it names.
#include <cstring>
#include <vector>

#include "fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  std::vector<uint8_t> d(Data + 1, Data + Size);
  if (d.size() < 512) d.resize(512, 0);
  std::memcpy(d.data(), (Data[0] & 1) ? "LQ1W" : "QLW1", 4);
  for (const char* ed : {"img-ql-en", "img-ql"})
    fuzz::AbreYRecorre(d.data(), d.size(), "ql.img", ed);
  return 0;
}
