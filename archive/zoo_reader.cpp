// ZOO archives: an archive header that points at the first directory entry,
// then a chain of directory entries, each pointing at the next.
//
// Archive header (the first 34 bytes are read):
//
//   offset  0                  20        24          28         32  33
//         +--------------------+---------+-----------+----------+---+---+
//         | text "ZOO 2.10 ..."| tag     | first     | minus    |maj|min|
//         |                    | 4 LE    | entry 4 LE| first    |   |   |
//         +--------------------+---------+-----------+----------+---+---+
//
// Directory entry:
//
//   offset  0        4    5      6       10      14    16    18    20
//         +--------+----+------+-------+-------+-----+-----+-----+----------+
//         | tag    |type|method| next  | data  |date |time |crc  | unpacked |
//         | 4 LE   |    |      | 4 LE  | 4 LE  |2 LE |2 LE |     | 4 LE     |
//         +--------+----+------+-------+-------+-----+-----+-----+----------+
//           24         28  29  30      31     32        36    38
//         +----------+---+---+-------+------+---------+-----+---------------+
//         | size now |maj|min|deleted|struc |comment  |cmt  | name, 0-ended |
//         | 4 LE     |   |   |       |      |4 LE     |size | (13 bytes)    |
//         +----------+---+---+-------+------+---------+-----+---------------+
//
// The next and data pointers are absolute file offsets. The deleted flag is not
// examined: every entry of the chain is listed alike. The entry that closes
// the chain carries a valid tag, a next pointer of 0 and an empty name, and
// ends the walk; an entry with a name and a pointer of 0 is listed, and the
// pointer, which does not lead forward, ends the walk as damaged.

#include <cstdint>
#include <optional>

#include "archive/archive_kinds.h"
#include "run/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "archive/method_text.h"
#include "platform/disk.h"

namespace zoo {
namespace {

constexpr int ArchiveHeaderSize = 34;
constexpr int FirstEntryOffset = 24;

constexpr uint32_t Tag = 0xFDC4A7DC;
constexpr int TagOffset = 0;
constexpr int MethodOffset = 5;
constexpr int NextOffset = 6;
constexpr int DataOffset = 10;
constexpr int DateOffset = 14;
constexpr int TimeOffset = 16;
constexpr int UnpackedOffset = 20;
constexpr int PackedOffset = 24;
constexpr int NameOffset = 38;

constexpr uint8_t Stored = 0;
constexpr uint8_t Lzw = 1;

Text<5> MethodText(uint8_t method) {
  if (method == Stored) return Text<5>("Store");
  if (method == Lzw) return Text<5>(" Lzw ");
  return MethodNumberText("?", method);  // "? " and the number right-aligned in 3
}

}  // namespace
}  // namespace zoo

namespace {

std::optional<int64_t> ZooFirstEntry(ArchiveWalk& walk) {
  uint8_t header[zoo::ArchiveHeaderSize] = {};
  SeekFile(walk.Handle, 0);
  if (ReadFile(walk.Handle, header, zoo::ArchiveHeaderSize) < zoo::ArchiveHeaderSize) return std::nullopt;
  const int32_t first = LoadI32LE(header, zoo::ArchiveHeaderSize, zoo::FirstEntryOffset);
  // A pointer before the start of the file cannot be positioned to.
  if (first < 0) return std::nullopt;
  return first;
}

HeaderResult ReadZooHeader(ArchiveWalk&, const uint8_t* buffer, int bytesRead, int64_t, ArchiveEntry& entry) {
  if (LoadU32LE(buffer, bytesRead, zoo::TagOffset) != zoo::Tag) return HeaderResult::Damaged;

  AppendZeroEndedName(entry.Name, buffer, bytesRead, zoo::NameOffset, NameCase::Upper);
  const int32_t next = LoadI32LE(buffer, bytesRead, zoo::NextOffset);
  if (next == 0 && entry.Name.empty()) return HeaderResult::End;  // the entry that closes the chain
  const uint8_t method = LoadU8(buffer, bytesRead, zoo::MethodOffset);
  entry.Method = zoo::MethodText(method);
  entry.DataAt = LoadU32LE(buffer, bytesRead, zoo::DataOffset);
  entry.Stored = method == zoo::Stored;
  entry.Time = DateAndTime(buffer, bytesRead, zoo::DateOffset, zoo::TimeOffset);
  entry.Unpacked = LoadU32LE(buffer, bytesRead, zoo::UnpackedOffset);
  entry.Packed = LoadU32LE(buffer, bytesRead, zoo::PackedOffset);
  entry.Next = next;
  return HeaderResult::Entry;
}

}  // namespace

// The row of the table of kinds (archive/archive_kinds.cpp).
extern const ArchiveKind ZooKind;
// Its end is a whole closing entry.
constinit const ArchiveKind ZooKind{{"ZOO"}, false, ZooFirstEntry, ReadZooHeader, nullptr, nullptr};
