// Arbitrary bytes as an EPL image. With the selector's low bit set the input is the
// unpacked chain of track blocks, put behind a header record with every 0xF1 escaped,
// so the track checks are reached; otherwise it is the whole file as it stands.
#include <string>
#include <vector>

#include "fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  std::vector<uint8_t> d;
  if (Data[0] & 1) {
    std::string r = "** fuzz";
    r.resize(80, '.');
    d.assign(r.begin(), r.end());
    for (size_t i = 1; i < Size; ++i) {
      if (Data[i] == 0xF1)
        d.insert(d.end(), {0xF1, 0xF1, 1});
      else
        d.push_back(Data[i]);
    }
  } else {
    d.assign(Data + 1, Data + Size);
  }
  fuzz::AbreYRecorre(d.data(), d.size(), "d.epl", "img");
  return 0;
}
