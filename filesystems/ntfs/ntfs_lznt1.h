#pragma once
// LZNT1, the compression of NTFS compressed files: a compression unit's stored bytes
// as a sequence of chunks that each give up to 4096 bytes.
#include <cstddef>
#include <cstdint>
#include <span>

namespace ntfs {

// Decompresses In into Out (zero-filled by the caller), stopping at the end marker, at
// the end of In or when Out is full; returns the bytes covered. Throws ESistema for a
// back reference before the start of its chunk.
size_t DescomprimeLZNT1(std::span<const uint8_t> In, std::span<uint8_t> Out);

}  // namespace ntfs
