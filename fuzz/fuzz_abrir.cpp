// Arbitrary bytes opened as an image file through the whole pipeline, in every
// edition, under a few names (the raw image looks at the extension).
#include "fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const char* nombres[] = {"fuzz.img", "fuzz.dsk", "fuzz.xdf", "fuzz.d64"};
  const char* nombre = nombres[Size % 4];
  for (const char* ed : {"img", "img-ql", "img-ql-en"}) fuzz::AbreYRecorre(Data, Size, nombre, ed);
  return 0;
}
