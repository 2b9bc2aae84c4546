#pragma once
// Little-endian fields of disk image structures, read byte by byte from a
// buffer of known size. A field that does not lie wholly inside the buffer
// reads as 0, so a damaged image never reads past what was read from it.

#include <cstddef>
#include <cstdint>

inline uint8_t ImageU8(const uint8_t* bytes, size_t size, size_t offset) { return offset < size ? bytes[offset] : 0; }
inline uint16_t ImageU16(const uint8_t* bytes, size_t size, size_t offset) {
  if (offset + 2 > size) return 0;
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}
inline uint32_t ImageU32(const uint8_t* bytes, size_t size, size_t offset) {
  if (offset + 4 > size) return 0;
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}
