// Arbitrary bytes as a ZIP archive opened as an image in a QL edition; members are
// read with the header option on (the QDOS extra-field scan) and off.
#include <vector>

#include "core/opciones.h"
#include "filesystems/zip/zip.h"
#include "fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> d(Data, Data + Size);
  if (d.size() < 4) d.resize(4, 0);
  d[0] = 'P', d[1] = 'K';
  // The scan by itself over the raw bytes as an extra field.
  (void)TSis_Zip::CabeceraQDOS(std::span<const uint8_t>(Data, Size));
  for (bool cab : {true, false}) {
    fuzz::AbreYRecorre(d.data(), d.size(), "a.zip", cab ? "img-ql" : "img-ql-en",
                       {.ExtraerCab = cab});
  }
  return 0;
}
