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
// bytes run out. Nothing marks a header as one, so what its bytes cannot
// hold tells that it is none: a control byte in a name, which the fields
// pad with blanks, or packed data larger than the whole file (data that
// only runs past the end is a cut archive's last entry, listed).

#include <cstdint>
#include <optional>

#include "archive/archive_kinds.h"
#include "run/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "run/text_helpers.h"

namespace tpz {
namespace {

constexpr int MethodOffset = 24;
constexpr int UnpackedOffset = 25;
constexpr int PackedOffset = 29;
constexpr int TimeOffset = 35;
constexpr int NameOffset = 42;
constexpr int NameField = 12;
constexpr int DirectoryOffset = 55;
constexpr int DirectoryField = 67;
constexpr int HeaderSize = 122;

constexpr uint8_t Included = 0;  // stored as it is

const char* MethodText(uint8_t method) {
  switch (method) {
    case 0: return "inclu";
    case 1: return "implo";
    default: return "  ?  ";
  }
}

}  // namespace
}  // namespace tpz

namespace {

std::optional<int64_t> TpzFirstEntry(ArchiveWalk&) { return 0; }

// TPZ has no end mark: the walk ends where the bytes do.
bool TpzShortReadEnds(const ArchiveWalk&, const uint8_t*, int bytesRead) { return bytesRead == 0; }

HeaderResult ReadTpzHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry) {
  AppendBlankPaddedName(entry.Name, buffer, bytesRead, tpz::DirectoryOffset, tpz::DirectoryField, NameCase::Upper);
  AppendBlankPaddedName(entry.Name, buffer, bytesRead, tpz::NameOffset, tpz::NameField, NameCase::Upper);
  if (HasControlByte(entry.Name.view())) return HeaderResult::Damaged;
  if (LoadU32LE(buffer, bytesRead, tpz::PackedOffset) > walk.Length) return HeaderResult::Damaged;
  const uint8_t method = LoadU8(buffer, bytesRead, tpz::MethodOffset);
  entry.Method = tpz::MethodText(method);
  entry.Unpacked = LoadU32LE(buffer, bytesRead, tpz::UnpackedOffset);
  entry.Packed = LoadU32LE(buffer, bytesRead, tpz::PackedOffset);
  entry.Time = LoadU32LE(buffer, bytesRead, tpz::TimeOffset);
  entry.Next = NextHeaderOffset(position, tpz::HeaderSize, SignedSize(entry.Packed));
  entry.DataAt = NextHeaderOffset(position, tpz::HeaderSize, 0);
  entry.Stored = method == tpz::Included;
  return HeaderResult::Entry;
}

}  // namespace

// The row of the table of kinds (archive/archive_kinds.cpp).
extern const ArchiveKind TpzKind;
constinit const ArchiveKind TpzKind{{"TPZ"}, false, TpzFirstEntry, ReadTpzHeader, TpzShortReadEnds, nullptr};
