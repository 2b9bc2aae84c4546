// ARC and PAK entry headers: both kinds share one layout.
//
//   offset  0      1      2 ............ 14   15      19    21    23     25
//         +------+------+-----------------+-------+-----+-----+------+---------+
//         | 0x1A |method| name, 0-ended   |packed |date |time |CRC-16|unpacked |
//         |marker|      | (13-byte field) | 4 LE  |2 LE |2 LE | 2 LE | 4 LE    |
//         +------+------+-----------------+-------+-----+-----+------+---------+
//
// Method 0 is the end mark of the archive, and a header without the 0x1A
// marker ends the walk too: another kind of archive under the name .ARC
// must not be listed as one bogus entry. Method 1 is the old header of 25
// bytes that has no unpacked size: its data is stored, so both sizes agree.
// Method 2 is stored too. The data follows the header.

#include <cstdint>
#include <optional>

#include "archive/archive_kinds.h"
#include "run/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"

namespace arc {
namespace {

constexpr int MarkerOffset = 0;
constexpr int MethodOffset = 1;
constexpr int NameOffset = 2;
constexpr int PackedOffset = 15;
constexpr int DateOffset = 19;
constexpr int TimeOffset = 21;
constexpr int CrcOffset = 23;
constexpr int UnpackedOffset = 25;

constexpr int HeaderSize = 29;
constexpr int OldHeaderSize = 25;  // method 1: no unpacked size

constexpr uint8_t Marker = 0x1A;
constexpr uint8_t EndMark = 0;
constexpr uint8_t OldStored = 1;
constexpr uint8_t Stored = 2;

const char* MethodText(uint8_t method) {
  switch (method) {
    case 1: return "Stor1";
    case 2: return "Stor2";
    case 3: return "Packd";
    case 4: return "Squzd";
    case 5: return "Crun1";
    case 6: return "Crun2";
    case 7: return "Crun3";
    case 8: return "Crun4";
    case 9: return "Sqash";
    default: return "  ?  ";
  }
}

}  // namespace
}  // namespace arc

namespace {

std::optional<int64_t> ArcFirstEntry(ArchiveWalk&) { return 0; }

// The marker and the end mark in the method byte close the archive.
bool ArcShortReadEnds(const ArchiveWalk&, const uint8_t* buffer, int bytesRead) {
  return bytesRead > arc::MethodOffset && LoadU8(buffer, bytesRead, arc::MarkerOffset) == arc::Marker &&
         LoadU8(buffer, bytesRead, arc::MethodOffset) == arc::EndMark;
}

HeaderResult ReadArcHeader(ArchiveWalk&, const uint8_t* buffer, int bytesRead, int64_t position, ArchiveEntry& entry) {
  if (LoadU8(buffer, bytesRead, arc::MarkerOffset) != arc::Marker) return HeaderResult::Damaged;
  const uint8_t method = LoadU8(buffer, bytesRead, arc::MethodOffset);
  if (method == arc::EndMark) return HeaderResult::End;

  AppendZeroEndedName(entry.Name, buffer, bytesRead, arc::NameOffset, NameCase::AsStored);
  entry.Method = arc::MethodText(method);
  entry.Packed = LoadU32LE(buffer, bytesRead, arc::PackedOffset);
  entry.Time = DateAndTime(buffer, bytesRead, arc::DateOffset, arc::TimeOffset);
  SetCrc(entry, LoadU16LE(buffer, bytesRead, arc::CrcOffset), 16);
  const int headerSize = method == arc::OldStored ? arc::OldHeaderSize : arc::HeaderSize;
  entry.Unpacked = method == arc::OldStored ? entry.Packed : LoadU32LE(buffer, bytesRead, arc::UnpackedOffset);
  entry.Next = NextHeaderOffset(position, headerSize, SignedSize(entry.Packed));
  entry.DataAt = NextHeaderOffset(position, headerSize, 0);
  entry.Stored = method == arc::OldStored || method == arc::Stored;
  return HeaderResult::Entry;
}

}  // namespace

// The row of the table of kinds (archive/archive_kinds.cpp).
extern const ArchiveKind ArcKind;
constinit const ArchiveKind ArcKind{{"ARC", "PAK"}, false, ArcFirstEntry, ReadArcHeader, ArcShortReadEnds, nullptr};
