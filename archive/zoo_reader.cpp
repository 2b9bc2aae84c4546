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
// The next pointer is an absolute file offset. The deleted flag is not
// examined: every entry of the chain is listed alike. The entry that closes
// the chain carries a valid tag, a next pointer of 0 and an empty name, and
// ends the walk; an entry with a name and a pointer of 0 is listed, and the
// pointer, which does not lead forward, ends the walk as damaged.

#include <cstdint>
#include <optional>

#include "archive/archive_kinds.h"
#include "archive/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "archive/method_text.h"
#include "platform/disk.h"

namespace {

constexpr int ZooArchiveHeaderSize = 34;
constexpr int ZooFirstEntryOffset = 24;

constexpr uint32_t ZooTag = 0xFDC4A7DC;
constexpr int ZooTagOffset = 0;
constexpr int ZooMethodOffset = 5;
constexpr int ZooNextOffset = 6;
constexpr int ZooDateOffset = 14;
constexpr int ZooTimeOffset = 16;
constexpr int ZooUnpackedOffset = 20;
constexpr int ZooPackedOffset = 24;
constexpr int ZooNameOffset = 38;

constexpr uint8_t ZooStored = 0;
constexpr uint8_t ZooLzw = 1;

Text<5> ZooMethodText(uint8_t method) {
  if (method == ZooStored) return Text<5>("Store");
  if (method == ZooLzw) return Text<5>(" Lzw ");
  return MethodNumberText("?", method);  // "? " and the number right-aligned in 3
}

}  // namespace

std::optional<int64_t> ZooFirstEntry(ArchiveWalk& walk) {
  uint8_t header[ZooArchiveHeaderSize] = {};
  SeekFile(walk.Handle, 0);
  if (ReadFile(walk.Handle, header, ZooArchiveHeaderSize) < ZooArchiveHeaderSize) return std::nullopt;
  const int32_t first = LoadI32LE(header, ZooArchiveHeaderSize, ZooFirstEntryOffset);
  // A pointer before the start of the file cannot be positioned to.
  if (first < 0) return std::nullopt;
  return first;
}

HeaderResult ReadZooHeader(ArchiveWalk&, const uint8_t* buffer, int bytesRead, int64_t, ArchiveEntry& entry) {
  if (LoadU32LE(buffer, bytesRead, ZooTagOffset) != ZooTag) return HeaderResult::Damaged;

  AppendZeroEndedName(entry.Name, buffer, bytesRead, ZooNameOffset, NameCase::Upper);
  const int32_t next = LoadI32LE(buffer, bytesRead, ZooNextOffset);
  if (next == 0 && entry.Name.empty()) return HeaderResult::End;  // the entry that closes the chain
  entry.Method = ZooMethodText(LoadU8(buffer, bytesRead, ZooMethodOffset));
  entry.Time = DateAndTime(buffer, bytesRead, ZooDateOffset, ZooTimeOffset);
  entry.Unpacked = LoadI32LE(buffer, bytesRead, ZooUnpackedOffset);
  entry.Packed = LoadI32LE(buffer, bytesRead, ZooPackedOffset);
  entry.Next = next;
  return HeaderResult::Entry;
}
