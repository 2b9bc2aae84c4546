// The LZH reader: one header per entry, in the layout its level byte names.
//
// Level 0 and level 1 header (all fields little-endian):
//
//   offset  size  field
//   +-----+-----+----------------------------------------------+
//   |   0 |   1 | header size h (bytes from offset 2 on)       |
//   |   1 |   1 | header checksum                              |
//   |   2 |   5 | method id "-lh5-", "-lhd-", ... (LArc's own: |
//   |     |     | "-lzs-", "-lz4-", "-lz5-")                   |
//   |   7 |   4 | compressed size (level 1: extended headers   |
//   |     |     | included)                                    |
//   |  11 |   4 | original size                                |
//   |  15 |   2 | time (DOS)                                   |
//   |  17 |   2 | date (DOS)                                   |
//   |  19 |   1 | attribute (level 1: 0x20)                    |
//   |  20 |   1 | header level                                 |
//   |  21 |   1 | name length n                                |
//   |  22 |   n | file name (level 1: without its directory)   |
//   |22+n |   2 | CRC-16 of the original                       |
//   +-----+-----+----------------------------------------------+
//   level 1 goes on with the OS id and ends at h with the size of the first
//   extended header; the extended headers follow the base header (at h + 2).
//
// Level 2 header:
//
//   +-----+-----+----------------------------------------------+
//   |   0 |   2 | total header size, extended headers included |
//   |   2 |   5 | method id                                    |
//   |   7 |   4 | compressed size (data only)                  |
//   |  11 |   4 | original size                                |
//   |  15 |   4 | modification time, Unix seconds (UTC)        |
//   |  19 |   1 | reserved                                     |
//   |  20 |   1 | header level 2                               |
//   |  21 |   2 | CRC-16 of the original                       |
//   |  23 |   1 | OS id                                        |
//   |  24 |   2 | size of the first extended header            |
//   |  26 |   ? | extended headers                             |
//   +-----+-----+----------------------------------------------+
//
// Level 3 header, as level 2 with 32-bit sizes:
//
//   +-----+-----+----------------------------------------------+
//   |   0 |   2 | 4, the width of the size fields              |
//   |   2 |  18 | method id to reserved byte, as level 2       |
//   |  20 |   1 | header level 3                               |
//   |  21 |   2 | CRC-16 of the original                       |
//   |  23 |   1 | OS id                                        |
//   |  24 |   4 | total header size, extended headers included |
//   |  28 |   4 | size of the first extended header            |
//   |  32 |   ? | extended headers                             |
//   +-----+-----+----------------------------------------------+
//
// Extended header (levels 1 to 3), s bytes in all; s = 0 ends the chain:
//
//   |   0 |   1 | type (0x01 file name, 0x02 directory with    |
//   |     |     | 0xFF between its parts, others not read)     |
//   |   1 | s-w-1 | data                                       |
//   | s-w |   w | size of the next extended header (w = 2,     |
//   |     |     | level 3: w = 4)                              |

#include <string_view>

#include "archive/archive_kinds.h"
#include "run/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "archive/kind_marks.h"
#include "platform/disk.h"

namespace lzh {
namespace {

constexpr std::string_view StoredMethod = "-lh0-";

constexpr int HeaderSizeOffset = 0;
constexpr int MethodOffset = 2;
constexpr int MethodLength = 5;
constexpr std::string_view MethodLead = "-lh";  // what every method id of LHarc and LHA begins with
// LArc wrote the same headers with ids of its own, and DOS collections hold
// its archives under .LZH too.
constexpr std::string_view LarcMethods[] = {"-lzs-", "-lz4-", "-lz5-"};
constexpr int PackedOffset = 7;
constexpr int UnpackedOffset = 11;
constexpr int TimeOffset = 15;  // level 0 and 1: time then date; level 2: Unix time
constexpr int LevelOffset = 20;
constexpr int NameLengthOffset = 21;
constexpr int NameOffset = 22;
constexpr int Level2CrcOffset = 21;  // level 0 and 1: behind the name

// Bytes in front of what the level-0/1 header size counts (size and checksum).
constexpr int SizeAndChecksum = 2;

constexpr uint8_t Level1 = 1;
constexpr uint8_t Level2 = 2;
constexpr uint8_t Level3 = 3;

constexpr int Level2FirstExtensionSizeOffset = 24;
constexpr int Level2BaseSize = 26;
constexpr int Level3HeaderSizeOffset = 24;
constexpr int Level3FirstExtensionSizeOffset = 28;
constexpr int Level3BaseSize = 32;

constexpr int ExtensionTypeOffset = 0;
constexpr int ExtensionDataOffset = 1;
constexpr uint8_t FileNameExtension = 0x01;
constexpr uint8_t DirectoryExtension = 0x02;
constexpr uint8_t DirectorySeparator = 0xFF;
// The width of the size fields of the extended headers.
constexpr int NarrowSizeWidth = 2;
constexpr int WideSizeWidth = 4;  // level 3

// What the extended headers of one entry say, as far as the buffer holds them.
struct Extensions {
  int64_t TotalSize = 0;       // sizes of the headers read
  std::string_view FileName;   // type 0x01, when present
  std::string_view Directory;  // type 0x02, when present
};

// sizeWidth is the width of the size fields, NarrowSizeWidth or
// WideSizeWidth; each extended header ends with the size of the next.
Extensions ReadExtensions(const uint8_t* buffer, int bytesRead, int at, int64_t size, int sizeWidth) {
  Extensions found;
  const int frame = ExtensionDataOffset + sizeWidth;  // type byte and next size
  while (size >= frame && at + size <= bytesRead) {
    const int length = static_cast<int>(size);
    const uint8_t type = LoadU8(buffer, bytesRead, at + ExtensionTypeOffset);
    const std::string_view data = BytesAt(buffer, bytesRead, at + ExtensionDataOffset, length - frame);
    if (type == FileNameExtension) found.FileName = data;
    if (type == DirectoryExtension) found.Directory = data;
    found.TotalSize += length;
    const int nextSizeOffset = at + length - sizeWidth;
    const int64_t nextSize = sizeWidth == WideSizeWidth ? int64_t{LoadU32LE(buffer, bytesRead, nextSizeOffset)}
                                                        : int64_t{LoadU16LE(buffer, bytesRead, nextSizeOffset)};
    at += length;
    size = nextSize;
  }
  return found;
}

// The directory with backslashes for its separators, then the name.
void JoinName(ArchiveEntry& entry, std::string_view directory, std::string_view name) {
  entry.Name.clear();
  for (char c : directory) entry.Name.append(static_cast<uint8_t>(c) == DirectorySeparator ? '\\' : c);
  if (!directory.empty() && entry.Name.last() != '\\') entry.Name.append('\\');
  entry.Name.append(name);
}

void ReadLevel0Or1(const uint8_t* buffer, int bytesRead, int64_t position, ArchiveEntry& entry) {
  const int headerSize = LoadU8(buffer, bytesRead, HeaderSizeOffset);
  entry.Time = LoadU32LE(buffer, bytesRead, TimeOffset);
  entry.Unpacked = LoadU32LE(buffer, bytesRead, UnpackedOffset);
  const uint32_t packedField = LoadU32LE(buffer, bytesRead, PackedOffset);
  entry.Packed = packedField;
  const int nameLength = LoadU8(buffer, bytesRead, NameLengthOffset);
  const std::string_view name = BytesAt(buffer, bytesRead, NameOffset, nameLength);
  entry.Name.assign(name);
  SetCrc(entry, LoadU16LE(buffer, bytesRead, NameOffset + nameLength), 16);
  entry.Next = NextHeaderOffset(position, headerSize + SizeAndChecksum, packedField);

  // Level 1 counts its extended headers in the compressed size and keeps
  // the directory in one of them.
  if (LoadU8(buffer, bytesRead, LevelOffset) == Level1 && headerSize >= SizeAndChecksum) {
    const int firstSize = LoadU16LE(buffer, bytesRead, headerSize);
    const Extensions found =
        ReadExtensions(buffer, bytesRead, headerSize + SizeAndChecksum, firstSize, NarrowSizeWidth);
    // Extensions larger than the field itself leave nothing packed.
    const uint64_t extensions = static_cast<uint64_t>(found.TotalSize);
    entry.Packed = packedField > extensions ? packedField - extensions : 0;
    if (!found.Directory.empty()) JoinName(entry, found.Directory, name);
  }
}

// Levels 2 and 3 keep name and directory in extended headers only, the
// time as Unix seconds, and count the whole header in its size field.
void ReadLevel2Or3(const uint8_t* buffer, int bytesRead, int64_t position, int level, ArchiveEntry& entry) {
  entry.Packed = LoadU32LE(buffer, bytesRead, PackedOffset);
  entry.Unpacked = LoadU32LE(buffer, bytesRead, UnpackedOffset);
  SetUnixTime(entry, LoadU32LE(buffer, bytesRead, TimeOffset));
  SetCrc(entry, LoadU16LE(buffer, bytesRead, Level2CrcOffset), 16);
  const bool wide = level == Level3;
  const int64_t headerSize = wide ? int64_t{LoadU32LE(buffer, bytesRead, Level3HeaderSizeOffset)}
                                  : int64_t{LoadU16LE(buffer, bytesRead, HeaderSizeOffset)};
  const int64_t firstSize = wide ? int64_t{LoadU32LE(buffer, bytesRead, Level3FirstExtensionSizeOffset)}
                                 : int64_t{LoadU16LE(buffer, bytesRead, Level2FirstExtensionSizeOffset)};
  const Extensions found = ReadExtensions(buffer, bytesRead, wide ? Level3BaseSize : Level2BaseSize, firstSize,
                                          wide ? WideSizeWidth : NarrowSizeWidth);
  JoinName(entry, found.Directory, found.FileName);
  entry.Next = NextHeaderOffset(position, headerSize, SignedSize(entry.Packed));
}

}  // namespace
}  // namespace lzh

// The method field begins "-lh", or is one of LArc's ids.
bool IsLzhHeader(const uint8_t* buffer, int bytesRead) {
  if (BytesAt(buffer, bytesRead, lzh::MethodOffset, static_cast<int>(lzh::MethodLead.size())) == lzh::MethodLead) {
    return true;
  }
  const std::string_view method = BytesAt(buffer, bytesRead, lzh::MethodOffset, lzh::MethodLength);
  for (const std::string_view larc : lzh::LarcMethods) {
    if (method == larc) return true;
  }
  return false;
}

namespace {

std::optional<int64_t> LzhFirstEntry(ArchiveWalk&) { return 0; }

// The zero byte of an empty header closes the archive.
bool LzhShortReadEnds(const ArchiveWalk&, const uint8_t* buffer, int bytesRead) {
  return bytesRead > lzh::HeaderSizeOffset && LoadU8(buffer, bytesRead, lzh::HeaderSizeOffset) == 0;
}

HeaderResult ReadLzhHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry) {
  if (!IsLzhHeader(buffer, bytesRead)) {
    return LzhShortReadEnds(walk, buffer, bytesRead) ? HeaderResult::End : HeaderResult::Damaged;
  }
  entry.Method.assign(BytesAt(buffer, bytesRead, lzh::MethodOffset, lzh::MethodLength));
  const uint8_t level = LoadU8(buffer, bytesRead, lzh::LevelOffset);
  if (level == lzh::Level2 || level == lzh::Level3) {
    lzh::ReadLevel2Or3(buffer, bytesRead, position, level, entry);
  } else {
    lzh::ReadLevel0Or1(buffer, bytesRead, position, entry);
  }
  // The data ends where the next header begins, at every level.
  if (entry.Next > position && entry.Packed <= static_cast<uint64_t>(entry.Next - position)) {
    entry.DataAt = entry.Next - static_cast<int64_t>(entry.Packed);
    entry.Stored = entry.Method.view() == lzh::StoredMethod;
    if (!entry.Stored) entry.Packing = PackMethod::Lzh;  // liblhasa knows which of the methods it unpacks
  }
  return HeaderResult::Entry;
}

}  // namespace

// The row of the table of kinds (archive/archive_kinds.cpp).
extern const ArchiveKind LzhKind;
constinit const ArchiveKind LzhKind{{"LZH"}, false, LzhFirstEntry, ReadLzhHeader, LzhShortReadEnds, nullptr};
// LHA archives, read as LZH; the DOS program did not take the extension.
extern const ArchiveKind LhaKind;
constinit const ArchiveKind LhaKind{{"LHA"}, true, LzhFirstEntry, ReadLzhHeader, LzhShortReadEnds, nullptr};
