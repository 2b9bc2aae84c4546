#pragma once
// Values the readers form from several header fields.

#include <cstdint>

#include "archive/byte_load.h"
#include "run/packed_time.h"

// What lies behind position: a header of headerSize bytes and dataSize
// bytes of data, so the offset of the next header (or of the end of the
// walk). Formed in 64 bits: a sum beyond what 32 bits hold stops at
// INT32_MAX, which the scanner rejects as lying beyond the file, and a
// damaged negative size gives an offset the walk cannot go on from.
constexpr int32_t NextHeaderOffset(int64_t position, int64_t headerSize, int64_t dataSize) {
  const int64_t next = position + headerSize + dataSize;
  return next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
}

// A DOS date and time kept in two 16-bit fields, as one packed time.
constexpr PackedTime DateAndTime(const uint8_t* buffer, int bytesRead, int dateOffset, int timeOffset) {
  return static_cast<PackedTime>((static_cast<uint32_t>(LoadU16LE(buffer, bytesRead, dateOffset)) << 16) |
                                 LoadU16LE(buffer, bytesRead, timeOffset));
}
