#pragma once
// Multi-byte fields read byte by byte from the bytes read of a header or a
// record, never by casting them to a struct: the one set of loaders of the
// archive readers, the disk image readers and tx-defaults. A field that
// does not lie wholly inside the bytes reads as 0, whatever the types of
// size and offset (a negative offset included).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

// Whether width bytes at offset lie inside size bytes.
template <std::integral Size, std::integral Offset>
constexpr bool FieldInside(Size size, Offset offset, int width) {
  return std::cmp_greater_equal(offset, 0) && std::cmp_less_equal(width, size) &&
         std::cmp_less_equal(offset, size - static_cast<Size>(width));
}

template <std::integral Size, std::integral Offset>
constexpr uint8_t LoadU8(const uint8_t* buffer, Size size, Offset offset) {
  return FieldInside(size, offset, 1) ? buffer[offset] : 0;
}
template <std::integral Size, std::integral Offset>
constexpr uint16_t LoadU16LE(const uint8_t* buffer, Size size, Offset offset) {
  if (!FieldInside(size, offset, 2)) return 0;
  return static_cast<uint16_t>(buffer[offset] | (buffer[offset + 1] << 8));
}
template <std::integral Size, std::integral Offset>
constexpr uint32_t LoadU32LE(const uint8_t* buffer, Size size, Offset offset) {
  if (!FieldInside(size, offset, 4)) return 0;
  return static_cast<uint32_t>(buffer[offset]) | (static_cast<uint32_t>(buffer[offset + 1]) << 8) |
         (static_cast<uint32_t>(buffer[offset + 2]) << 16) | (static_cast<uint32_t>(buffer[offset + 3]) << 24);
}
template <std::integral Size, std::integral Offset>
constexpr uint64_t LoadU64LE(const uint8_t* buffer, Size size, Offset offset) {
  if (!FieldInside(size, offset, 8)) return 0;
  return LoadU32LE(buffer, size, offset) | (static_cast<uint64_t>(LoadU32LE(buffer, size, offset + 4)) << 32);
}
template <std::integral Size, std::integral Offset>
constexpr int32_t LoadI32LE(const uint8_t* buffer, Size size, Offset offset) {
  return static_cast<int32_t>(LoadU32LE(buffer, size, offset));
}
// The value with its four bytes in reverse order (StuffIt's big-endian fields).
constexpr uint32_t SwapLong(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
template <std::integral Size, std::integral Offset>
constexpr uint32_t LoadU32BE(const uint8_t* buffer, Size size, Offset offset) {
  return SwapLong(LoadU32LE(buffer, size, offset));
}

// The bytes read of a header or record, as a view whose fields are read by
// offset through the loaders above.
struct ByteView {
  const uint8_t* Bytes = nullptr;
  size_t Size = 0;

  constexpr uint8_t U8(size_t at) const { return LoadU8(Bytes, Size, at); }
  constexpr uint16_t U16(size_t at) const { return LoadU16LE(Bytes, Size, at); }
  constexpr uint32_t U32(size_t at) const { return LoadU32LE(Bytes, Size, at); }
  constexpr uint64_t U64(size_t at) const { return LoadU64LE(Bytes, Size, at); }
  // The length bytes at offset as far as the view holds them (a name of
  // stated length, cut where the bytes end).
  std::string_view Name(size_t at, size_t length) const {
    if (at >= Size) return {};
    return {reinterpret_cast<const char*>(Bytes) + at, length < Size - at ? length : Size - at};
  }
};
