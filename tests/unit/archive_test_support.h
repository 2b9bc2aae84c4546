// Byte buffers for the header readers' tests: fields put at their offsets
// as the archivers lay them out, little-endian unless named otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "archive/archive_kinds.h"

namespace archive_test {

// The row of the table of kinds that the scanner takes for an ArcType.
inline const ArchiveKind& Row(std::string_view arcType) {
  const ArchiveKind* kind = KindForArcType(arcType);
  if (kind == nullptr) std::abort();
  return *kind;
}

// One header as the scanner hands it over: HeaderBufferSize bytes, zero
// beyond what was put.
struct HeaderBytes {
  std::array<uint8_t, HeaderBufferSize> bytes{};

  void put16(int at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void put32(int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void putBigEndian32(int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
  }
  // The text without its zero.
  void text(int at, const char* s) { std::memcpy(&bytes[at], s, std::strlen(s)); }
  // The text in a field of width bytes, padded with blanks.
  void field(int at, int width, const char* s) {
    std::memset(&bytes[at], ' ', static_cast<size_t>(width));
    text(at, s);
  }
};

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace archive_test
