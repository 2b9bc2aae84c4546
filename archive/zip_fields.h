#pragma once
// What the ZIP reader and its central directory share: the signatures of
// the directory's records, and the Zip64 extended information: the extra field of header ID 1, which
// holds a header's sizes (and in the central directory the local header's
// offset) in 64 bits where the header's own 32-bit field holds 0xFFFFFFFF.
//
// Extra fields, one after the other (all little-endian):
//
//   offset  size  field
//   +-----+-----+----------------------------------------------+
//   |   0 |   2 | header ID (1: Zip64 extended information)    |
//   |   2 |   2 | data size d                                  |
//   |   4 |   d | data                                         |
//   +-----+-----+----------------------------------------------+
//
// Zip64 data: each value present only where the header's field holds
// 0xFFFFFFFF, in this order; a local header that has the field holds both
// sizes (16 bytes or more), whatever its own fields hold.
//
//   |   8 | uncompressed size                                  |
//   |   8 | compressed size                                    |
//   |   8 | offset of the local header (central directory)     |

#include <cstdint>
#include <optional>
#include <string_view>

#include "run/byte_load.h"
#include "archive/header_fields.h"

namespace zip {

// The records that end a walk through the local headers: the first
// central-directory header, and the end record (plain or Zip64) of a
// directory without one.
constexpr int SignatureOffset = 0;  // in every record, 4 bytes: "PK" and two digits
constexpr int SignatureSize = 4;
constexpr std::string_view SignatureLead = "PK";
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t Zip64EndSignature = 0x06064B50;

constexpr uint32_t Zip64Marker = 0xFFFFFFFF;  // the value lies in the Zip64 field

enum class HeaderKind { Local, Central };

// The values a header's fields hold as stored, 32 bits each.
struct StoredFields {
  uint32_t Unpacked = 0;
  uint32_t Packed = 0;
  uint32_t LocalOffset = 0;
};

// What the Zip64 field gives for the fields that hold the marker.
struct Zip64Values {
  bool Found = false;  // a Zip64 field lies wholly in the bytes read
  std::optional<int64_t> Unpacked;
  std::optional<int64_t> Packed;
  std::optional<int64_t> LocalOffset;
};

// The Zip64 field among the extra fields of extraLength bytes at
// extraOffset, as far as the bytes read hold them. A value beyond what 63
// bits hold is taken as INT64_MAX, which lies beyond any file.
inline Zip64Values ReadZip64Field(const uint8_t* buffer, int bytesRead, int extraOffset, int extraLength,
                                  StoredFields stored, HeaderKind header) {
  constexpr uint16_t Zip64FieldId = 1;
  constexpr int FieldHeaderSize = 4;
  constexpr int ValueSize = 8;
  Zip64Values values;
  const int extraEnd = extraOffset + extraLength < bytesRead ? extraOffset + extraLength : bytesRead;
  for (int at = extraOffset; at + FieldHeaderSize <= extraEnd;) {
    const int dataSize = LoadU16LE(buffer, bytesRead, at + 2);
    const int data = at + FieldHeaderSize;
    if (data + dataSize > extraEnd) break;
    if (LoadU16LE(buffer, bytesRead, at) != Zip64FieldId) {
      at = data + dataSize;
      continue;
    }
    values.Found = true;
    int next = data;
    // Each value present is stepped over; only the marked ones are taken.
    const auto take = [&](bool present, bool marked, std::optional<int64_t>& value) {
      if (!present || next + ValueSize > data + dataSize) return;
      const uint64_t v = LoadU64LE(buffer, bytesRead, next);
      next += ValueSize;
      if (marked) value = SignedSize(v);
    };
    const bool bothSizes = header == HeaderKind::Local && dataSize >= 2 * ValueSize;
    const bool unpackedMarked = stored.Unpacked == Zip64Marker;
    const bool packedMarked = stored.Packed == Zip64Marker;
    const bool offsetMarked = header == HeaderKind::Central && stored.LocalOffset == Zip64Marker;
    take(bothSizes || unpackedMarked, unpackedMarked, values.Unpacked);
    take(bothSizes || packedMarked, packedMarked, values.Packed);
    take(offsetMarked, offsetMarked, values.LocalOffset);
    return values;
  }
  return values;
}

}  // namespace zip
