#pragma once
// Decompression of the compressed blocks of virtual-machine disks into a buffer of a
// known size: the output never grows past it, whatever the input claims.
#include <cstddef>
#include <cstdint>
#include <span>

namespace compresion {

enum class TMetodo {
  Deflate,  // raw deflate (QCOW2)
  Zlib,     // deflate in a zlib wrapper (VMDK grains)
  Zstd,     // one or more zstd frames (QCOW2)
};

// Decompresses In into Out; returns the bytes made (at most Out.size()). Stops when Out
// is full. Throws EImagen when the data are damaged or the method is not built in.
size_t Descomprime(TMetodo M, std::span<const uint8_t> In, std::span<uint8_t> Out);

}  // namespace compresion
