// TPZ entry headers: 122 bytes, each followed by the entry's packed data.
//
//   offset  0 ...... 23  24     25         29        33 . 34  35
//         +------------+------+----------+---------+------+------------+
//         | not read   |method| unpacked | packed  | not  | time, date |
//         |            |      | 4 LE     | 4 LE    | read | 4 LE       |
//         +------------+------+----------+---------+------+------------+
//           39 .. 41   42                54    55                  121
//         +----------+-------------------+---+---------------------+
//         | not read | name, blank-padded|   | directory,          |
//         |          | (12)              |   | blank-padded (67)   |
//         +----------+-------------------+---+---------------------+
//
// The listed name is the directory followed by the file name, each up to its
// first blank, in upper case. No header ends the walk: it ends only where the
// bytes run out.

#include <cstdint>
#include <optional>

#include "archive/archive_kinds.h"
#include "archive/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"

namespace {

constexpr int TpzMethodOffset = 24;
constexpr int TpzUnpackedOffset = 25;
constexpr int TpzPackedOffset = 29;
constexpr int TpzTimeOffset = 35;
constexpr int TpzNameOffset = 42;
constexpr int TpzNameField = 12;
constexpr int TpzDirectoryOffset = 55;
constexpr int TpzDirectoryField = 67;
constexpr int TpzHeaderSize = 122;

const char* TpzMethodText(uint8_t method) {
  switch (method) {
    case 0: return "inclu";
    case 1: return "implo";
    default: return "  ?  ";
  }
}

}  // namespace

std::optional<int64_t> TpzFirstEntry(ArchiveWalk&) { return 0; }

// TPZ has no end mark: the walk ends where the bytes do.
bool TpzShortReadEnds(const ArchiveWalk&, const uint8_t*, int bytesRead) { return bytesRead == 0; }

HeaderResult ReadTpzHeader(ArchiveWalk&, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry) {
  AppendBlankPaddedName(entry.Name, buffer, bytesRead, TpzDirectoryOffset, TpzDirectoryField, NameCase::Upper);
  AppendBlankPaddedName(entry.Name, buffer, bytesRead, TpzNameOffset, TpzNameField, NameCase::Upper);
  entry.Method = TpzMethodText(LoadU8(buffer, bytesRead, TpzMethodOffset));
  entry.Unpacked = LoadI32LE(buffer, bytesRead, TpzUnpackedOffset);
  entry.Packed = LoadI32LE(buffer, bytesRead, TpzPackedOffset);
  entry.Time = LoadI32LE(buffer, bytesRead, TpzTimeOffset);
  entry.Next = NextHeaderOffset(position, TpzHeaderSize, entry.Packed);
  return HeaderResult::Entry;
}
