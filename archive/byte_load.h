#pragma once
// Multi-byte fields read byte by byte from a header buffer, never by casting
// it to a struct. An offset whose field does not lie wholly inside the
// buffer reads as 0.

#include <cstdint>

constexpr uint16_t LoadU16LE(const uint8_t* buffer, int size, int offset) {
  if (offset < 0 || offset + 2 > size) return 0;
  return static_cast<uint16_t>(buffer[offset] | (buffer[offset + 1] << 8));
}
constexpr uint32_t LoadU32LE(const uint8_t* buffer, int size, int offset) {
  if (offset < 0 || offset + 4 > size) return 0;
  return static_cast<uint32_t>(buffer[offset]) | (static_cast<uint32_t>(buffer[offset + 1]) << 8) |
         (static_cast<uint32_t>(buffer[offset + 2]) << 16) | (static_cast<uint32_t>(buffer[offset + 3]) << 24);
}
constexpr uint64_t LoadU64LE(const uint8_t* buffer, int size, int offset) {
  if (offset < 0 || offset + 8 > size) return 0;
  return LoadU32LE(buffer, size, offset) | (static_cast<uint64_t>(LoadU32LE(buffer, size, offset + 4)) << 32);
}
constexpr int32_t LoadI32LE(const uint8_t* buffer, int size, int offset) {
  return static_cast<int32_t>(LoadU32LE(buffer, size, offset));
}
constexpr uint8_t LoadU8(const uint8_t* buffer, int size, int offset) {
  return offset >= 0 && offset < size ? buffer[offset] : 0;
}
// The value with its four bytes in reverse order (StuffIt's big-endian fields).
constexpr uint32_t SwapLong(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr uint32_t LoadU32BE(const uint8_t* buffer, int size, int offset) {
  return SwapLong(LoadU32LE(buffer, size, offset));
}
