// MS COMPRESS files, as the install disks of DOS and Windows carry them
// (SETUP.EX_, README.TX_): one file, compressed, behind a header of SZDD or
// of KWAJ. Each is listed as one entry, named as EXPAND restores it, with
// the file's own date and time; nothing is decompressed.
//
// SZDD header (all fields little-endian):
//
//   offset  size  field
//   +-----+-----+----------------------------------------------+
//   |   0 |   8 | signature "SZDD" 88 F0 27 33                 |
//   |   8 |   1 | compression mode, 'A'                        |
//   |   9 |   1 | the name's last character, that '_' stands   |
//   |     |     | for; 0 when none was kept                    |
//   |  10 |   4 | the unpacked size                            |
//   +-----+-----+----------------------------------------------+
//   then the compressed data.
//
// KWAJ header:
//
//   +-----+-----+----------------------------------------------+
//   |   0 |   8 | signature "KWAJ" 88 F0 27 D1                 |
//   |   8 |   2 | method: 0 stored, 1 XOR, 2 SZDD, 3 LZ and    |
//   |     |     | Huffman, 4 MSZIP                             |
//   |  10 |   2 | the offset of the compressed data            |
//   |  12 |   2 | flags, each a field behind in this order:    |
//   |     |     | 0x01 the unpacked size (4 bytes), 0x02 two   |
//   |     |     | bytes, 0x04 a length n (2) and n bytes,      |
//   |     |     | 0x08 the name (up to 8 and a zero byte),     |
//   |     |     | 0x10 the extension (up to 3 and a zero)      |
//   +-----+-----+----------------------------------------------+
//
// KWAJ without its unpacked size gives for it the packed size: exact for
// the stored and XOR methods, the least it can be for no other.

#include <string_view>

#include "archive/archive_kinds.h"
#include "run/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "platform/disk.h"
#include "run/ascii.h"
#include "run/text.h"
#include "run/text_helpers.h"

namespace szdd {
namespace {

constexpr std::string_view SzddSignature = "SZDD\x88\xF0\x27\x33";
constexpr std::string_view KwajSignature = "KWAJ\x88\xF0\x27\xD1";
constexpr int SignatureLength = 8;

constexpr int LastCharacterOffset = 9;
constexpr int UnpackedOffset = 10;
constexpr int SzddHeaderSize = 14;

constexpr int DataOffsetOffset = 10;
constexpr int FlagsOffset = 12;
constexpr int OptionalOffset = 14;
constexpr uint16_t HasUnpacked = 0x0001;
constexpr uint16_t HasTwoBytes = 0x0002;
constexpr uint16_t HasLengthField = 0x0004;
constexpr uint16_t HasName = 0x0008;
constexpr uint16_t HasExtension = 0x0010;
constexpr int NameRoom = 9;
constexpr int ExtensionRoom = 4;

constexpr char Placeholder = '_';

bool Signed(const uint8_t* buffer, int bytesRead, std::string_view signature) {
  return BytesAt(buffer, bytesRead, 0, SignatureLength) == signature;
}

// The zero-ended text at offset, at most room bytes with its zero; the
// offset behind it.
int TakeField(Text<255>& into, const uint8_t* buffer, int bytesRead, int offset, int room) {
  int at = offset;
  while (at < bytesRead && at < offset + room && buffer[at] != 0) into.append(static_cast<char>(buffer[at++]));
  return at < offset + room ? at + 1 : at;
}

// The SZDD name: the file's own, its trailing '_' the character kept.
void RestoreSzddName(Text<255>& name, uint8_t kept) {
  if (kept != 0 && name.last() == Placeholder) {
    name.removeLast();
    name.append(UpperAscii(static_cast<char>(kept)));
  }
}

// The KWAJ name: the one kept in the header, where there is one.
void RestoreKwajName(Text<255>& name, const uint8_t* buffer, int bytesRead, uint16_t flags) {
  if ((flags & (HasName | HasExtension)) == 0) return;
  int at = OptionalOffset;
  if ((flags & HasUnpacked) != 0) at += 4;
  if ((flags & HasTwoBytes) != 0) at += 2;
  if ((flags & HasLengthField) != 0) at += 2 + LoadU16LE(buffer, bytesRead, at);
  Text<255> kept;
  if ((flags & HasName) != 0) {
    at = TakeField(kept, buffer, bytesRead, at, NameRoom);
  } else {
    const std::string_view own = name.view();
    kept.assign(own.substr(0, own.find('.')));
  }
  if ((flags & HasExtension) != 0) {
    kept.append('.');
    TakeField(kept, buffer, bytesRead, at, ExtensionRoom);
  }
  if (!kept.empty() && kept.last() == '.') kept.removeLast();
  if (!kept.empty()) name = kept;
}

constexpr int ShortestHeader = SzddHeaderSize;

}  // namespace
}  // namespace szdd

namespace {

std::optional<int64_t> CompressedFirstEntry(ArchiveWalk& walk) {
  uint8_t signature[szdd::SignatureLength] = {};
  SeekFile(walk.Handle, 0);
  const int got = ReadFile(walk.Handle, signature, szdd::SignatureLength);
  if (!szdd::Signed(signature, got, szdd::SzddSignature) && !szdd::Signed(signature, got, szdd::KwajSignature)) {
    return std::nullopt;
  }
  // The one entry is the whole file.
  walk.End = FileSize(walk.Handle);
  return 0;
}

HeaderResult ReadCompressedHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t,
                                  ArchiveEntry& entry) {
  const int64_t fileSize = walk.End;
  entry.Next = fileSize;
  entry.Name.assign(AfterLastBackslash(walk.Path));
  entry.Time = FileTimeOf(walk.Handle);
  int64_t header = szdd::SzddHeaderSize;
  if (szdd::Signed(buffer, bytesRead, szdd::SzddSignature)) {
    entry.Method = Text<5>("SZDD ");
    entry.Unpacked = LoadU32LE(buffer, bytesRead, szdd::UnpackedOffset);
    szdd::RestoreSzddName(entry.Name, LoadU8(buffer, bytesRead, szdd::LastCharacterOffset));
  } else {
    entry.Method = Text<5>("KWAJ ");
    header = LoadU16LE(buffer, bytesRead, szdd::DataOffsetOffset);
    const uint16_t flags = LoadU16LE(buffer, bytesRead, szdd::FlagsOffset);
    szdd::RestoreKwajName(entry.Name, buffer, bytesRead, flags);
    const int64_t packed = fileSize > header ? fileSize - header : 0;
    entry.Unpacked = (flags & szdd::HasUnpacked) != 0 ? uint64_t{LoadU32LE(buffer, bytesRead, szdd::OptionalOffset)}
                                                      : static_cast<uint64_t>(packed);
  }
  entry.Packed = fileSize > header ? static_cast<uint64_t>(fileSize - header) : 0;
  return HeaderResult::Entry;
}

}  // namespace

// The row of the table of kinds (archive/archive_kinds.cpp): the extension's
// last character replaced by '_' ("SETUP.EX_"), or a '_' added where there
// was none ("README._").
extern const ArchiveKind CompressedKind;
constinit const ArchiveKind CompressedKind{{"??_", "?_", "_"},
                                           true,
                                           CompressedFirstEntry,
                                           ReadCompressedHeader,
                                           nullptr,
                                           nullptr,
                                           szdd::ShortestHeader,
                                           /*ReadsOwnHeaders=*/false,
                                           /*PlainWithoutSignature=*/true};
