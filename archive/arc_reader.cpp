// ARC and PAK entry headers: both kinds share one layout.
//
//   offset  0      1      2 ............ 14   15      19    21    25
//         +------+------+-----------------+-------+-----+-----+---------+
//         | 0x1A |method| name, 0-ended   |packed |date |time |unpacked |
//         |marker|      | (13-byte field) | 4 LE  |2 LE |2 LE | 4 LE    |
//         +------+------+-----------------+-------+-----+-----+---------+
//
// Method 0 is the end mark of the archive, and a header without the 0x1A
// marker ends the walk too: another kind of archive under the name .ARC
// must not be listed as one bogus entry. Method 1 is the old header of 25
// bytes that has no unpacked size: its data is stored, so both sizes agree.

#include <cstdint>
#include <optional>

#include "archive/archive_kinds.h"
#include "archive/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"

namespace {

constexpr int ArcMarkerOffset = 0;
constexpr int ArcMethodOffset = 1;
constexpr int ArcNameOffset = 2;
constexpr int ArcPackedOffset = 15;
constexpr int ArcDateOffset = 19;
constexpr int ArcTimeOffset = 21;
constexpr int ArcUnpackedOffset = 25;

constexpr int ArcHeaderSize = 29;
constexpr int ArcOldHeaderSize = 25;  // method 1: no unpacked size

constexpr uint8_t ArcMarker = 0x1A;
constexpr uint8_t ArcEndMark = 0;
constexpr uint8_t ArcOldStored = 1;

const char* ArcMethodText(uint8_t method) {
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

std::optional<int64_t> ArcFirstEntry(ArchiveWalk&) { return 0; }

// The marker and the end mark in the method byte close the archive.
bool ArcShortReadEnds(const ArchiveWalk&, const uint8_t* buffer, int bytesRead) {
  return bytesRead > ArcMethodOffset && LoadU8(buffer, bytesRead, ArcMarkerOffset) == ArcMarker &&
         LoadU8(buffer, bytesRead, ArcMethodOffset) == ArcEndMark;
}

HeaderResult ReadArcHeader(ArchiveWalk&, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry) {
  if (LoadU8(buffer, bytesRead, ArcMarkerOffset) != ArcMarker) return HeaderResult::Damaged;
  const uint8_t method = LoadU8(buffer, bytesRead, ArcMethodOffset);
  if (method == ArcEndMark) return HeaderResult::End;

  AppendZeroEndedName(entry.Name, buffer, bytesRead, ArcNameOffset, NameCase::AsStored);
  entry.Method = ArcMethodText(method);
  entry.Packed = LoadI32LE(buffer, bytesRead, ArcPackedOffset);
  entry.Time = DateAndTime(buffer, bytesRead, ArcDateOffset, ArcTimeOffset);
  if (method == ArcOldStored) {
    entry.Unpacked = entry.Packed;
    entry.Next = NextHeaderOffset(position, ArcOldHeaderSize, entry.Packed);
  } else {
    entry.Unpacked = LoadI32LE(buffer, bytesRead, ArcUnpackedOffset);
    entry.Next = NextHeaderOffset(position, ArcHeaderSize, entry.Packed);
  }
  return HeaderResult::Entry;
}
