#pragma once
// Dates of ISO 9660 and Rock Ridge records. Both forms carry the offset from GMT of the
// clock that wrote them, in quarters of an hour: the instant is taken with it and shown
// in the host's local time, as every other date here is. A date that names no real
// instant (zeros, a 13th month) is no date: 0.
#include <cstdint>
#include <span>

namespace iso {

// The 7-byte form of directory records and of Rock Ridge TF: years since 1900, month,
// day, hour, minute, second, offset.
double Momento7(std::span<const uint8_t> F);
// The 17-byte form of volume descriptors (and of TF's long form): 16 ASCII digits
// YYYYMMDDHHMMSScc, then the offset.
double Momento17(std::span<const uint8_t> F);

}  // namespace iso
