// The RAR reader: the marker block at offset 0 names the layout; archives of
// RAR 1.5 to 4.x are then a chain of blocks, each led by the same seven
// bytes, read here; those of RAR 5 are read by rar5_reader.cpp. Each volume
// (.RAR, .R00 ... .R99) is a complete chain of its own, from its own marker.
//
// Block header (all fields little-endian):
//
//   offset  size  field
//   +-----+-----+----------------------------------------------+
//   |   0 |   2 | HEAD_CRC                                     |
//   |   2 |   1 | HEAD_TYPE: 0x72 marker, 0x73 archive header, |
//   |     |     | 0x74 file, 0x75-0x7A comment, extra, sub-    |
//   |     |     | and service blocks, 0x7B end of archive      |
//   |   3 |   2 | HEAD_FLAGS (0x8000: ADD_SIZE follows)        |
//   |   5 |   2 | HEAD_SIZE, the whole header                  |
//   |   7 |   4 | ADD_SIZE, the data behind the header         |
//   +-----+-----+----------------------------------------------+
//
// The archive header (0x73) has flag 0x0080 when every block behind it is
// encrypted. File header (0x74), whose ADD_SIZE is its PACK_SIZE:
//
//   +-----+-----+----------------------------------------------+
//   |   7 |   4 | PACK_SIZE, low 32 bits                       |
//   |  11 |   4 | UNP_SIZE, low 32 bits                        |
//   |  15 |   1 | HOST_OS                                      |
//   |  16 |   4 | FILE_CRC                                     |
//   |  20 |   4 | FTIME, DOS date and time (time low)          |
//   |  24 |   1 | UNP_VER                                      |
//   |  25 |   1 | METHOD, 0x30 stored to 0x35 best             |
//   |  26 |   2 | NAME_SIZE n                                  |
//   |  28 |   4 | ATTR                                         |
//   |  32 |   4 | HIGH_PACK_SIZE (flag 0x0100 only)            |
//   |  36 |   4 | HIGH_UNP_SIZE (flag 0x0100 only)             |
//   |32/40|   n | FILE_NAME; with flag 0x0200 the OEM name, a  |
//   |     |     | zero byte, then an encoded Unicode form      |
//   +-----+-----+----------------------------------------------+
//   then salt and extended times (not read), then the packed data.
//
// File flags read: 0x0001 and 0x0002 continued from and into another
// volume, 0x0004 encrypted, 0x00E0 all set for a directory, 0x0100 the high
// halves of the sizes, 0x0200 the Unicode form behind the name. A file
// continued from or into another volume is listed with what this volume's
// header holds. The data follows the header (HEAD_SIZE counts the salt and
// the times).

#include <cstring>
#include <string_view>

#include "archive/archive_kinds.h"
#include "archive/kind_marks.h"
#include "archive/rar_reader.h"
#include "run/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "platform/disk.h"
#include "run/text.h"

namespace rar {
namespace {

constexpr uint8_t Marker[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr uint8_t Rar5Marker[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

constexpr int TypeOffset = 2;
constexpr int FlagsOffset = 3;
constexpr int HeadSizeOffset = 5;
constexpr int AddSizeOffset = 7;
constexpr int BlockHeaderSize = 7;

constexpr int PackSizeOffset = 7;
constexpr int UnpSizeOffset = 11;
constexpr int FileCrcOffset = 16;
constexpr int TimeOffset = 20;
constexpr int MethodOffset = 25;
constexpr int NameSizeOffset = 26;
constexpr int HighPackSizeOffset = 32;
constexpr int HighUnpSizeOffset = 36;
constexpr int NameOffset = 32;
constexpr int LargeNameOffset = 40;

constexpr uint8_t MarkerBlock = 0x72;
constexpr uint8_t ArchiveHeader = 0x73;
constexpr uint8_t FileHeader = 0x74;
constexpr uint8_t ServiceHeader = 0x7A;  // laid out as a file header
constexpr uint8_t EndOfArchive = 0x7B;

constexpr uint16_t HeadersEncrypted = 0x0080;
constexpr uint16_t AddSizeFollows = 0x8000;
constexpr uint16_t FromPreviousVolume = 0x0001;
constexpr uint16_t IntoNextVolume = 0x0002;
constexpr uint16_t FileEncrypted = 0x0004;
constexpr uint16_t DirectoryBits = 0x00E0;
constexpr uint16_t LargeFile = 0x0100;
constexpr uint16_t UnicodeName = 0x0200;

constexpr uint8_t StoredMethod = 0x30;  // method 0x30 + n is level n

bool StartsWith(const uint8_t* bytes, int got, const uint8_t* marker, int length) {
  return got >= length && std::memcmp(bytes, marker, static_cast<size_t>(length)) == 0;
}

uint64_t Wide(uint32_t high, uint32_t low) { return (uint64_t{high} << 32) | low; }

void ReadFileHeader(const uint8_t* buffer, int bytesRead, uint16_t flags, ArchiveEntry& entry) {
  const bool large = (flags & LargeFile) != 0;
  const uint32_t highPacked = large ? LoadU32LE(buffer, bytesRead, HighPackSizeOffset) : 0;
  const uint32_t highUnpacked = large ? LoadU32LE(buffer, bytesRead, HighUnpSizeOffset) : 0;
  entry.Packed = Wide(highPacked, LoadU32LE(buffer, bytesRead, PackSizeOffset));
  entry.Unpacked = Wide(highUnpacked, LoadU32LE(buffer, bytesRead, UnpSizeOffset));
  entry.Time = LoadU32LE(buffer, bytesRead, TimeOffset);
  SetCrc(entry, LoadU32LE(buffer, bytesRead, FileCrcOffset), 32);
  const uint8_t method = LoadU8(buffer, bytesRead, MethodOffset);
  entry.Method = RarMethodText(method - StoredMethod);
  entry.Stored = method == StoredMethod;
  entry.Encrypted = (flags & FileEncrypted) != 0;
  entry.Split = (flags & (FromPreviousVolume | IntoNextVolume)) != 0;
  std::string_view name =
      BytesAt(buffer, bytesRead, large ? LargeNameOffset : NameOffset, LoadU16LE(buffer, bytesRead, NameSizeOffset));
  // The name as DOS saw it: the OEM part in front of the Unicode form.
  if ((flags & UnicodeName) != 0) name = name.substr(0, name.find('\0'));
  entry.Name.assign(name);
  if ((flags & DirectoryBits) == DirectoryBits) MarkDirectory(entry.Name);
}

}  // namespace
}  // namespace rar

Text<5> RarMethodText(int level) {
  constexpr int BestLevel = 5;
  if (level == 0) return Text<5>("Store");
  Text<5> text("Rar-?");
  if (level > 0 && level <= BestLevel) text.room[4] = static_cast<char>('0' + level);
  return text;
}

std::optional<RarMarker> RarMarkerAt(const uint8_t* buffer, int bytesRead) {
  if (rar::StartsWith(buffer, bytesRead, rar::Marker, sizeof rar::Marker)) {
    return RarMarker{RarBlocksLayout, static_cast<int>(sizeof rar::Marker)};
  }
  if (rar::StartsWith(buffer, bytesRead, rar::Rar5Marker, sizeof rar::Rar5Marker)) {
    return RarMarker{Rar5Layout, static_cast<int>(sizeof rar::Rar5Marker)};
  }
  return std::nullopt;
}

namespace {

// An archive of RAR 1.4 and before (marker "RE~^") has a layout of its own
// and, like anything else, gives up here.
std::optional<int64_t> RarFirstEntry(ArchiveWalk& walk) {
  uint8_t start[sizeof rar::Rar5Marker] = {};
  SeekFile(walk.Handle, 0);
  const int got = ReadFile(walk.Handle, start, static_cast<int>(sizeof start));
  const std::optional<RarMarker> marker = RarMarkerAt(start, got);
  if (!marker) return std::nullopt;
  KindStateOf<RarWalk>(walk).Layout = marker->Layout;
  return marker->Length;
}

// The end block (7 bytes), or the end of the bytes: RAR 1.5 and 2.x write
// no end block.
bool RarShortReadEnds(const ArchiveWalk& walk, const uint8_t* buffer, int bytesRead) {
  if (KindStateOf<RarWalk>(walk).Layout == Rar5Layout) return Rar5ShortReadEnds(walk, buffer, bytesRead);
  return bytesRead == 0 ||
         (bytesRead >= rar::BlockHeaderSize && LoadU8(buffer, bytesRead, rar::TypeOffset) == rar::EndOfArchive);
}

HeaderResult ReadRarHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry) {
  if (KindStateOf<RarWalk>(walk).Layout == Rar5Layout) return ReadRar5Header(walk, buffer, bytesRead, position, entry);

  const uint8_t type = LoadU8(buffer, bytesRead, rar::TypeOffset);
  const uint16_t flags = LoadU16LE(buffer, bytesRead, rar::FlagsOffset);
  const uint16_t headSize = LoadU16LE(buffer, bytesRead, rar::HeadSizeOffset);
  // The end block; a type no RAR writes, or a header shorter than the seven
  // bytes every block has, is no block.
  if (type == rar::EndOfArchive) return HeaderResult::End;
  if (type < rar::MarkerBlock || type > rar::EndOfArchive || headSize < rar::BlockHeaderSize) {
    return HeaderResult::Damaged;
  }
  // Behind an encrypted archive header nothing is readable without the
  // password: the end of what can be listed.
  if (type == rar::ArchiveHeader && (flags & rar::HeadersEncrypted) != 0) return HeaderResult::End;

  uint64_t dataSize = (flags & rar::AddSizeFollows) != 0 ? LoadU32LE(buffer, bytesRead, rar::AddSizeOffset) : 0;
  if ((type == rar::FileHeader || type == rar::ServiceHeader) && (flags & rar::LargeFile) != 0) {
    dataSize = rar::Wide(LoadU32LE(buffer, bytesRead, rar::HighPackSizeOffset), static_cast<uint32_t>(dataSize));
  }
  entry.Next = NextHeaderOffset(position, headSize, SignedSize(dataSize));
  if (type == rar::FileHeader) {
    rar::ReadFileHeader(buffer, bytesRead, flags, entry);
    entry.DataAt = NextHeaderOffset(position, headSize, 0);
  } else {
    entry.Skip = true;
  }
  return HeaderResult::Entry;
}

}  // namespace

// The row of the table of kinds (archive/archive_kinds.cpp).
extern const ArchiveKind RarKind;
constinit const ArchiveKind RarKind{{"RAR", "R##"}, true, RarFirstEntry, ReadRarHeader, RarShortReadEnds, nullptr};
