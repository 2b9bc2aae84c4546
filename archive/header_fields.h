#pragma once
// Values the readers form from several header fields.

#include <cstdint>

#include "run/byte_load.h"
#include "run/dos_size.h"
#include "run/packed_time.h"

// What lies behind position: a header of headerSize bytes and dataSize
// bytes of data, so the offset of the next header (or of the end of the
// walk). A sum beyond what 64 bits hold stops at INT64_MAX, which lies
// beyond any file, and a damaged negative size gives an offset the walk
// cannot go on from. Formed without overflow whatever the signs: a damaged
// ZIP offset can make even the position negative, and a saturated one is
// stepped on from again.
constexpr int64_t NextHeaderOffset(int64_t position, int64_t headerSize, int64_t dataSize) {
  int64_t behindHeader = 0;
  if (__builtin_add_overflow(position, headerSize, &behindHeader)) return headerSize < 0 ? INT64_MIN : INT64_MAX;
  int64_t next = 0;
  if (__builtin_add_overflow(behindHeader, dataSize, &next)) return dataSize < 0 ? INT64_MIN : INT64_MAX;
  return next;
}

// A 64-bit count of header bytes as an int: stopped at 2147483647.
constexpr int32_t ClampedCount(uint64_t count) { return DosSize(count); }

// An unsigned 64-bit size as NextHeaderOffset takes it: stopped at INT64_MAX.
constexpr int64_t SignedSize(uint64_t size) {
  return size > uint64_t{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(size);
}

// A DOS date and time kept in two 16-bit fields, as one packed time.
constexpr PackedTime DateAndTime(const uint8_t* buffer, int bytesRead, int dateOffset, int timeOffset) {
  return (static_cast<uint32_t>(LoadU16LE(buffer, bytesRead, dateOffset)) << 16) |
         LoadU16LE(buffer, bytesRead, timeOffset);
}
