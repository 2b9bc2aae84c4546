#pragma once
// Values the readers form from several header fields.

#include <cstdint>

#include "archive/byte_load.h"
#include "run/packed_time.h"

// An offset beyond what 32 bits hold stops at INT32_MAX, which the scanner
// rejects as lying beyond the file.
constexpr int32_t ClampedOffset(int64_t offset) {
  return offset > INT32_MAX ? INT32_MAX : static_cast<int32_t>(offset);
}

// The header behind an entry's packed data, formed without overflow: a
// damaged size wraps to a Next the scanner rejects rather than to undefined
// arithmetic.
constexpr int32_t WrappedNext(int32_t position, int headerSize, int32_t packed) {
  return static_cast<int32_t>(static_cast<uint32_t>(position) + static_cast<uint32_t>(headerSize) +
                              static_cast<uint32_t>(packed));
}

// A DOS date and time kept in two 16-bit fields, as one packed time.
constexpr PackedTime DateAndTime(const uint8_t* buffer, int bytesRead, int dateOffset, int timeOffset) {
  return static_cast<PackedTime>((static_cast<uint32_t>(LoadU16LE(buffer, bytesRead, dateOffset)) << 16) |
                                 LoadU16LE(buffer, bytesRead, timeOffset));
}
