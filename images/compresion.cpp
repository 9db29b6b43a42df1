#include "images/compresion.h"

#include <climits>

#include "core/excepciones.h"
#include "core/texto.h"

#ifdef SECTORAMA_ZLIB
#include <zlib.h>
#endif
#ifdef SECTORAMA_ZSTD
#include <zstd.h>
#endif

namespace compresion {

namespace {

[[noreturn]] void Danado() { throw EImagen(T("Bloque comprimido dañado")); }

size_t Inflate(bool Crudo, std::span<const uint8_t> In, std::span<uint8_t> Out) {
#ifdef SECTORAMA_ZLIB
  if (In.size() > UINT_MAX || Out.size() > UINT_MAX) Danado();
  z_stream z{};
  if (inflateInit2(&z, Crudo ? -15 : 15) != Z_OK) Danado();
  z.next_in = const_cast<Bytef*>(In.data());
  z.avail_in = uInt(In.size());
  z.next_out = Out.data();
  z.avail_out = uInt(Out.size());
  const int r = inflate(&z, Z_FINISH);
  const size_t hecho = Out.size() - z.avail_out;
  inflateEnd(&z);
  // A full output is enough: the stream's end may lie past the block (QCOW2 writers
  // pad), and more output than the block holds is never made.
  if (r != Z_STREAM_END && !(r == Z_BUF_ERROR && z.avail_out == 0)) Danado();
  return hecho;
#else
  (void)Crudo, (void)In, (void)Out;
  throw EImagen(T("Bloques comprimidos con deflate: este programa se construyó sin zlib"));
#endif
}

size_t Zstd(std::span<const uint8_t> In, std::span<uint8_t> Out) {
#ifdef SECTORAMA_ZSTD
  ZSTD_DCtx* z = ZSTD_createDCtx();
  if (!z) throw std::bad_alloc();
  // A frame's window is bounded: a hostile header cannot ask for much memory.
  ZSTD_DCtx_setParameter(z, ZSTD_d_windowLogMax, 23);
  ZSTD_inBuffer in{In.data(), In.size(), 0};
  ZSTD_outBuffer out{Out.data(), Out.size(), 0};
  size_t r = 0;
  while (out.pos < out.size && in.pos < in.size) {
    r = ZSTD_decompressStream(z, &out, &in);
    if (ZSTD_isError(r)) break;
  }
  ZSTD_freeDCtx(z);
  if (ZSTD_isError(r)) Danado();
  return out.pos;
#else
  (void)In, (void)Out;
  throw EImagen(T("Bloques comprimidos con zstd: este programa se construyó sin libzstd"));
#endif
}

}  // namespace

size_t Descomprime(TMetodo M, std::span<const uint8_t> In, std::span<uint8_t> Out) {
  switch (M) {
    case TMetodo::Deflate:
      return Inflate(true, In, Out);
    case TMetodo::Zlib:
      return Inflate(false, In, Out);
    case TMetodo::Zstd:
      return Zstd(In, Out);
  }
  Danado();
}

}  // namespace compresion
