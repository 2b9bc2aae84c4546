// The ACE reader (ACE 1.x and 2.x): the archive header at offset 0, then one
// header per entry or recovery record, each followed by its data. Each
// volume (.ACE, .C00 ... .C99) starts with an archive header of its own.
//
// Every header (all fields little-endian):
//
//   offset  size  field
//   +-----+-----+----------------------------------------------+
//   |   0 |   2 | HEAD_CRC                                     |
//   |   2 |   2 | HEAD_SIZE, the bytes from offset 4 on        |
//   |   4 |   1 | HEAD_TYPE: 0 archive, 1 file, 2 recovery     |
//   |     |     | record, 3 file with 64-bit sizes, 4 and 5    |
//   |     |     | recovery records with 64-bit sizes           |
//   |   5 |   2 | HEAD_FLAGS: 0x0001 ADDSIZE follows, 0x0004   |
//   |     |     | ADDSIZE and the sizes behind it of 64 bits   |
//   |   7 | 4/8 | ADDSIZE, the data behind the header          |
//   +-----+-----+----------------------------------------------+
//
// Archive header (type 0): "**ACE**" at offset 7, then versions, host,
// volume number, time, comment: none of it needed for a listing.
//
// File header (types 1 and 3), offsets of 32-bit sizes (with 64-bit sizes
// every field from ORIG_SIZE on lies 4 bytes, from FTIME on 8 bytes later):
//
//   +-----+-----+----------------------------------------------+
//   |   7 |   4 | PACK_SIZE (the ADDSIZE)                      |
//   |  11 |   4 | ORIG_SIZE                                    |
//   |  15 |   4 | FTIME, DOS date and time (time low)          |
//   |  19 |   4 | ATTR (0x10: a directory)                     |
//   |  23 |   4 | CRC32                                        |
//   |  27 |   1 | TECH_INFO type: 0 stored, 1 LZ77, 2 blocked  |
//   |  28 |   1 | TECH_INFO quality                            |
//   |  29 |   2 | TECH_INFO parameters                         |
//   |  31 |   2 | reserved                                     |
//   |  33 |   2 | FNAME_SIZE n                                 |
//   |  35 |   n | FNAME                                        |
//   +-----+-----+----------------------------------------------+
//   then the comment (HEAD_SIZE counts it) and the packed data. File flags
//   read: 0x1000 and 0x2000 continued from and into another volume, 0x4000
//   encrypted. A file continued from or into another volume is listed with
//   what this volume's header holds.

#include <string_view>

#include "archive/archive_kinds.h"
#include "run/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "archive/kind_marks.h"
#include "platform/disk.h"
#include "run/text.h"

namespace ace {
namespace {

constexpr std::string_view Signature = "**ACE**";
constexpr int SignatureOffset = 7;
constexpr int SignatureLength = 7;

constexpr int HeadSizeOffset = 2;
constexpr int TypeOffset = 4;
constexpr int FlagsOffset = 5;
constexpr int AddSizeOffset = 7;
constexpr int SizeFrame = 4;  // HEAD_CRC and HEAD_SIZE, in front of what HEAD_SIZE counts

constexpr int PackSizeOffset = 7;
constexpr int OrigSizeOffset = 11;
constexpr int TimeOffset = 15;
constexpr int AttrOffset = 19;
constexpr int CrcOffset = 23;
constexpr int CompressionOffset = 27;
constexpr int NameSizeOffset = 33;
constexpr int NameOffset = 35;
constexpr int WideSizeShift = 4;   // ORIG_SIZE behind a 64-bit PACK_SIZE
constexpr int WideFieldShift = 8;  // FTIME on, behind two 64-bit sizes

constexpr uint8_t ArchiveHeader = 0;
constexpr uint8_t FileHeader = 1;
constexpr uint8_t WideFileHeader = 3;
constexpr uint8_t LastRecoveryRecord = 5;

constexpr uint16_t AddSizeFollows = 0x0001;
constexpr uint16_t WideSizes = 0x0004;
constexpr uint16_t FromPreviousVolume = 0x1000;
constexpr uint16_t IntoNextVolume = 0x2000;
constexpr uint16_t FileEncrypted = 0x4000;
constexpr uint32_t DirectoryAttribute = 0x10;

constexpr uint8_t Stored = 0;
constexpr uint8_t LastMethod = 2;

// "Store", "Ace-1" (ACE 1.0's LZ77), "Ace-2" (ACE 2.0's blocks), "Ace-?".
Text<5> MethodText(uint8_t type) {
  if (type == Stored) return Text<5>("Store");
  Text<5> text("Ace-?");
  if (type <= LastMethod) text.room[4] = static_cast<char>('0' + type);
  return text;
}

uint64_t LoadSize(const uint8_t* buffer, int bytesRead, int offset, bool wide) {
  const uint64_t low = LoadU32LE(buffer, bytesRead, offset);
  return wide ? (uint64_t{LoadU32LE(buffer, bytesRead, offset + 4)} << 32) | low : low;
}

}  // namespace
}  // namespace ace

bool IsAceArchiveHeader(const uint8_t* buffer, int bytesRead) {
  return LoadU8(buffer, bytesRead, ace::TypeOffset) == ace::ArchiveHeader &&
         BytesAt(buffer, bytesRead, ace::SignatureOffset, ace::SignatureLength) == ace::Signature;
}

namespace {

std::optional<int64_t> AceFirstEntry(ArchiveWalk& walk) {
  uint8_t header[ace::SignatureOffset + ace::SignatureLength] = {};
  SeekFile(walk.Handle, 0);
  const int got = ReadFile(walk.Handle, header, static_cast<int>(sizeof header));
  if (!IsAceArchiveHeader(header, got)) return std::nullopt;
  return 0;
}

// ACE has no end mark: the walk ends where the bytes do.
bool AceShortReadEnds(const ArchiveWalk&, const uint8_t*, int bytesRead) { return bytesRead == 0; }

HeaderResult ReadAceHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry) {
  const uint8_t type = LoadU8(buffer, bytesRead, ace::TypeOffset);
  // A type no ACE writes, or an archive header anywhere but at the start (as
  // a run of zeros reads; behind a self-extractor's program, the start is
  // there), is no header.
  if (type > ace::LastRecoveryRecord || (type == ace::ArchiveHeader && position != walk.Start)) {
    return HeaderResult::Damaged;
  }
  const uint16_t flags = LoadU16LE(buffer, bytesRead, ace::FlagsOffset);
  const bool wide = (flags & ace::WideSizes) != 0;
  const uint64_t dataSize =
      (flags & ace::AddSizeFollows) != 0 ? ace::LoadSize(buffer, bytesRead, ace::AddSizeOffset, wide) : 0;
  const int headerSize = ace::SizeFrame + LoadU16LE(buffer, bytesRead, ace::HeadSizeOffset);
  entry.Next = NextHeaderOffset(position, headerSize, SignedSize(dataSize));
  if (type != ace::FileHeader && type != ace::WideFileHeader) {
    entry.Skip = true;  // the archive header, recovery records
    return HeaderResult::Entry;
  }

  const int shift = wide ? ace::WideFieldShift : 0;
  entry.Packed = ace::LoadSize(buffer, bytesRead, ace::PackSizeOffset, wide);
  const int origSizeOffset = ace::OrigSizeOffset + (wide ? ace::WideSizeShift : 0);
  entry.Unpacked = ace::LoadSize(buffer, bytesRead, origSizeOffset, wide);
  entry.Time = LoadU32LE(buffer, bytesRead, ace::TimeOffset + shift);
  SetCrc(entry, LoadU32LE(buffer, bytesRead, ace::CrcOffset + shift), 32);
  const uint8_t method = LoadU8(buffer, bytesRead, ace::CompressionOffset + shift);
  entry.Method = ace::MethodText(method);
  entry.DataAt = NextHeaderOffset(position, headerSize, 0);
  entry.Stored = method == ace::Stored;
  entry.Encrypted = (flags & ace::FileEncrypted) != 0;
  entry.Split = (flags & (ace::FromPreviousVolume | ace::IntoNextVolume)) != 0;
  entry.Name.assign(
      BytesAt(buffer, bytesRead, ace::NameOffset + shift, LoadU16LE(buffer, bytesRead, ace::NameSizeOffset + shift)));
  if ((LoadU32LE(buffer, bytesRead, ace::AttrOffset + shift) & ace::DirectoryAttribute) != 0) MarkDirectory(entry.Name);
  return HeaderResult::Entry;
}

}  // namespace

// The row of the table of kinds (archive/archive_kinds.cpp).
extern const ArchiveKind AceKind;
constinit const ArchiveKind AceKind{{"ACE", "C##"}, true, AceFirstEntry, ReadAceHeader, AceShortReadEnds, nullptr};
