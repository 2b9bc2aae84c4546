// The ARJ reader: the main header, then one local file header per entry.
// Each numbered volume (.A00 ... .A99) is a complete ARJ archive of its own.
//
// Header (all fields little-endian):
//
//   offset  size  field
//   +-----+-----+----------------------------------------------+
//   |   0 |   2 | header id 0xEA60 (60000)                     |
//   |   2 |   2 | basic header size b (from offset 4 on)       |
//   |   4 |   1 | first header size f (30, or 46 with the      |
//   |     |     | extra dates of later versions)               |
//   |   5 |   1 | archiver version                             |
//   |   6 |   1 | minimum version to extract                   |
//   |   7 |   1 | host OS (0 MS-DOS, 2 Unix, ...)              |
//   |   8 |   1 | flags                                        |
//   |   9 |   1 | method (0 stored, 1-4 compressed)            |
//   |  10 |   1 | file type (2: the archive's main header)     |
//   |  11 |   1 | reserved                                     |
//   |  12 |   4 | modification date and time (time low)        |
//   |  16 |   4 | compressed size                              |
//   |  20 |   4 | original size                                |
//   |  24 |   4 | CRC-32 of the original                       |
//   |  28 |   2 | entry name position                          |
//   |  30 |   2 | file access mode                             |
//   |  32 |   2 | host data                                    |
//   | 4+f |   ? | file name, zero-terminated, then the comment |
//   +-----+-----+----------------------------------------------+
//   |4+b  |   4 | basic header CRC-32                          |
//   |8+b  |   2 | first extended header size (0: none)         |
//   +-----+-----+----------------------------------------------+
//   then the packed data.

#include "archive/archive_kinds.h"
#include "run/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "archive/kind_marks.h"
#include "platform/disk.h"

namespace arj {
namespace {

constexpr uint16_t HeaderId = 60000;

constexpr int IdOffset = 0;
constexpr int BasicSizeOffset = 2;
constexpr int HostOsOffset = 7;
constexpr int FlagsOffset = 8;
constexpr int MethodOffset = 9;
constexpr int FileTypeOffset = 10;
constexpr int TimeOffset = 12;
constexpr int PackedOffset = 16;
constexpr int UnpackedOffset = 20;
constexpr int CrcOffset = 24;
constexpr int FirstHeaderSizeOffset = 4;
constexpr int ClassicNameOffset = 34;
constexpr int FirstHeaderStart = 4;
constexpr int ClassicFirstHeaderSize = 30;
constexpr int EndHeaderSize = 4;  // id and a basic header size of 0

// Id and size in front of the basic header, its CRC and the size of an
// empty extended header.
constexpr int HeaderFrame = 10;
constexpr uint8_t MainHeaderType = 2;
constexpr uint8_t UnixHost = 2;
constexpr uint8_t Stored = 0;
// Methods 1 to 3 are LHA's -lh7- coding with a smaller dictionary (26,624
// bytes); method 4 is a coding of its own.
constexpr uint8_t FirstLzhMethod = 1;
constexpr uint8_t LastLzhMethod = 3;
constexpr uint8_t Garbled = 0x01;  // the flag of data encrypted with a password
// The flags of a file continued into the next volume and from the one before.
constexpr uint8_t IntoNextVolume = 0x04;
constexpr uint8_t FromPreviousVolume = 0x08;
// "Met." and the character of code 48 + method: the digit for methods 1 to 9.
constexpr char MethodDigitBase = '0';

}  // namespace
}  // namespace arj

bool IsArjHeader(const uint8_t* buffer, int bytesRead) {
  return LoadU16LE(buffer, bytesRead, arj::IdOffset) == arj::HeaderId;
}

namespace {

std::optional<int64_t> ArjFirstEntry(ArchiveWalk&) { return 0; }

// The header that closes the archive, the last four bytes of the file: its
// id and a basic header size of 0. (Bytes behind it are read as a header.)
bool ArjShortReadEnds(const ArchiveWalk&, const uint8_t* buffer, int bytesRead) {
  return bytesRead >= arj::EndHeaderSize && IsArjHeader(buffer, bytesRead) &&
         LoadU16LE(buffer, bytesRead, arj::BasicSizeOffset) == 0;
}

HeaderResult ReadArjHeader(ArchiveWalk&, const uint8_t* buffer, int bytesRead, int64_t position, ArchiveEntry& entry) {
  if (!IsArjHeader(buffer, bytesRead)) return HeaderResult::Damaged;

  const uint8_t method = LoadU8(buffer, bytesRead, arj::MethodOffset);
  if (method == arj::Stored) {
    entry.Method = "Store";
  } else {
    entry.Method = "Met.";
    entry.Method.append(static_cast<char>(arj::MethodDigitBase + method));
  }
  entry.Skip = LoadU8(buffer, bytesRead, arj::FileTypeOffset) == arj::MainHeaderType;
  // The arj of Unix hosts stores a Unix time where DOS keeps a packed one.
  const uint32_t stamp = LoadU32LE(buffer, bytesRead, arj::TimeOffset);
  if (LoadU8(buffer, bytesRead, arj::HostOsOffset) == arj::UnixHost) {
    SetUnixTime(entry, stamp);
  } else {
    entry.Time = static_cast<PackedTime>(stamp);
  }
  SetCrc(entry, LoadU32LE(buffer, bytesRead, arj::CrcOffset), 32);
  entry.Packed = LoadU32LE(buffer, bytesRead, arj::PackedOffset);
  entry.Unpacked = LoadU32LE(buffer, bytesRead, arj::UnpackedOffset);
  // Later versions widen the first header by their extra dates; the name
  // follows wherever the first header ends.
  const int firstSize = LoadU8(buffer, bytesRead, arj::FirstHeaderSizeOffset);
  const int nameOffset =
      firstSize >= arj::ClassicFirstHeaderSize ? arj::FirstHeaderStart + firstSize : arj::ClassicNameOffset;
  AppendZeroEndedName(entry.Name, buffer, bytesRead, nameOffset, NameCase::AsStored);

  const int headerSize = LoadU16LE(buffer, bytesRead, arj::BasicSizeOffset) + arj::HeaderFrame;
  entry.Next = NextHeaderOffset(position, headerSize, entry.Skip ? 0 : SignedSize(entry.Packed));
  entry.DataAt = position + headerSize;
  entry.Stored = method == arj::Stored;
  if (method >= arj::FirstLzhMethod && method <= arj::LastLzhMethod) entry.Packing = PackMethod::ArjLzh;
  const uint8_t flags = LoadU8(buffer, bytesRead, arj::FlagsOffset);
  entry.Encrypted = (flags & arj::Garbled) != 0;
  entry.Split = (flags & (arj::IntoNextVolume | arj::FromPreviousVolume)) != 0;
  return HeaderResult::Entry;
}

}  // namespace

// The row of the table of kinds (archive/archive_kinds.cpp).
extern const ArchiveKind ArjKind;
constinit const ArchiveKind ArjKind{{"ARJ", "A##"}, false, ArjFirstEntry, ReadArjHeader, ArjShortReadEnds, nullptr};
