// Arbitrary bytes as the rollback journal of a small raw image, opened read-only (read
// through) and for writing (rolled back): refused or applied, never a read or a write
// outside the journal or the image.
#include <unistd.h>

#include <fstream>

#include "core/diario.h"
#include "core/imagen_raw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string ruta = "/tmp/fuzz_diario." + std::to_string(::getpid()) + "-journal";
  for (bool rw : {false, true}) {
    std::ofstream(ruta, std::ios::binary)
        .write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
    std::vector<uint8_t> medio(64 * 512);
    for (size_t i = 0; i < medio.size(); ++i) medio[i] = uint8_t(i * 7);
    TIm_Raw im(std::make_unique<TMemoryStream>(std::move(medio), "f.img"));
    if (!rw) im.QuitaEscritura();
    try {
      TDiario::Adjunta(im, {ruta});
      std::vector<uint8_t> b(im.Bytes(int32_t(im.NSects())));
      im.LeeSectores(0, int32_t(im.NSects()), b);
    } catch (const EModelo&) {
    }
  }
  ::unlink(ruta.c_str());
  return 0;
}
