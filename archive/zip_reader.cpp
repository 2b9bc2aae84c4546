// The ZIP reader: one local file header per entry, walked until the first
// central-directory header.
//
// Local file header (all fields little-endian):
//
//   offset  size  field
//   +-----+-----+----------------------------------------------+
//   |   0 |   4 | signature "PK" 3 4                           |
//   |   4 |   2 | version needed to extract                    |
//   |   6 |   2 | general-purpose flags (bit 3: sizes follow    |
//   |     |     | the data in a data descriptor)               |
//   |   8 |   2 | compression method                           |
//   |  10 |   2 | last modification time (DOS)                 |
//   |  12 |   2 | last modification date (DOS)                 |
//   |  14 |   4 | CRC-32                                       |
//   |  18 |   4 | compressed size                              |
//   |  22 |   4 | uncompressed size                            |
//   |  26 |   2 | file name length n                           |
//   |  28 |   2 | extra field length e                         |
//   |  30 |   n | file name                                    |
//   |30+n |   e | extra field                                  |
//   +-----+-----+----------------------------------------------+
//   then the packed data, then (bit 3) the data descriptor.
//
// Central-directory file header, read only to recover the sizes of an entry
// whose local header leaves them 0:
//
//   |   0 |   4 | signature "PK" 1 2                           |
//   |  20 |   4 | compressed size                              |
//   |  24 |   4 | uncompressed size                            |
//   |  28 |   2 | file name length                             |
//   |  30 |   2 | extra field length                           |
//   |  32 |   2 | file comment length                          |
//   |  42 |   4 | offset of the local header                   |
//   |  46 |   n | file name                                    |
//
// End-of-central-directory record, within the last 65,557 bytes:
//
//   |   0 |   4 | signature "PK" 5 6                           |
//   |  12 |   4 | size of the central directory                |
//   |  16 |   4 | offset of the central directory              |
//   |  20 |   2 | archive comment length                       |

#include <iterator>
#include <string_view>

#include "archive/archive_kinds.h"
#include "archive/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "archive/method_text.h"
#include "platform/disk.h"
#include "run/text.h"

namespace {

constexpr uint32_t LocalSignature = 0x04034B50;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t DescriptorSignature = 0x08074B50;

constexpr int LocalFlagsOffset = 6;
constexpr int LocalMethodOffset = 8;
constexpr int LocalTimeOffset = 10;
constexpr int LocalDateOffset = 12;
constexpr int LocalPackedOffset = 18;
constexpr int LocalUnpackedOffset = 22;
constexpr int LocalNameLengthOffset = 26;
constexpr int LocalExtraLengthOffset = 28;
constexpr int LocalNameOffset = 30;
constexpr uint16_t SizesFollowData = 0x0008;

constexpr int CentralPackedOffset = 20;
constexpr int CentralUnpackedOffset = 24;
constexpr int CentralNameLengthOffset = 28;
constexpr int CentralExtraLengthOffset = 30;
constexpr int CentralCommentLengthOffset = 32;
constexpr int CentralLocalOffset = 42;
constexpr int CentralNameOffset = 46;
constexpr int CentralFixedSize = 46;

constexpr int EndRecordSize = 22;
constexpr int EndDirectorySizeOffset = 12;
constexpr int EndDirectoryOffset = 16;
constexpr int MaxCommentLength = 65535;

// A data descriptor: optional signature, CRC-32, compressed and uncompressed size.
constexpr int DescriptorWithSignature = 16;
constexpr int DescriptorWithoutSignature = 12;

Text<5> MethodName(uint16_t method) {
  static constexpr const char* Names[] = {"Stord", "Shrun", "Redu1", "Redu2", "Redu3",
                                          "Redu4", "Implo", "Token", "Defla"};
  if (method < std::size(Names)) return Text<5>(Names[method]);
  return MethodNumberText("", method);
}

// Finds the end-of-central-directory record and from it where the central
// directory really lies. Shift is how far it lies behind its recorded offset
// (a program image or junk in front of the archive moves every offset).
bool LocateCentralDirectory(ArchiveWalk& walk) {
  ZipCentralDirectory& central = walk.Central;
  if (central.Looked) return central.Found;
  central.Looked = true;
  const int64_t fileSize = FileSize(walk.Handle);
  if (fileSize < EndRecordSize) return false;
  // The tail is read in chunks from the end; a record is searched backwards
  // so that a comment holding "PK" 5 6 is not taken for it.
  constexpr int Chunk = 4096;
  uint8_t tail[Chunk + EndRecordSize];
  const int64_t lowest = fileSize - int64_t{EndRecordSize} - MaxCommentLength;
  int64_t chunkEnd = fileSize;
  while (chunkEnd > 0 && chunkEnd - EndRecordSize >= lowest) {
    int64_t chunkStart = chunkEnd - Chunk - EndRecordSize;
    if (chunkStart < 0) chunkStart = 0;
    const int want = static_cast<int>(chunkEnd - chunkStart);
    SeekFile(walk.Handle, chunkStart);
    const int got = ReadFile(walk.Handle, tail, want);
    for (int at = got - EndRecordSize; at >= 0; --at) {
      if (chunkStart + at < lowest) break;
      if (LoadU32LE(tail, got, at) != EndSignature) continue;
      const int64_t recordAt = chunkStart + at;
      const int64_t size = LoadU32LE(tail, got, at + EndDirectorySizeOffset);
      const int64_t recorded = LoadU32LE(tail, got, at + EndDirectoryOffset);
      const int64_t actual = recordAt - size;
      if (actual < 0) continue;
      central.Found = true;
      central.Start = actual;
      central.End = recordAt;
      central.Shift = actual - recorded;
      central.Cursor = central.Start;
      return true;
    }
    if (chunkStart == 0) break;
    chunkEnd = chunkStart + EndRecordSize;  // overlap so a record across chunks is seen
  }
  return false;
}

struct CentralSizes {
  int32_t Packed = 0;
  int32_t Unpacked = 0;
};

// The sizes the central directory holds for the entry whose local header is
// at position (by its recorded offset) or, failing that, bears the name.
// Entries are usually in the same order as their local headers, so the
// search starts behind the entry found last.
std::optional<CentralSizes> CentralSizesFor(ArchiveWalk& walk, int64_t position, std::string_view name) {
  if (!LocateCentralDirectory(walk)) return std::nullopt;
  ZipCentralDirectory& central = walk.Central;
  std::optional<CentralSizes> byName;
  int64_t byNameNext = 0;
  uint8_t header[CentralFixedSize + 255] = {};
  for (int pass = 0; pass < 2; ++pass) {
    int64_t at = pass == 0 ? central.Cursor : central.Start;
    const int64_t stop = pass == 0 ? central.End : central.Cursor;
    while (at < stop) {
      SeekFile(walk.Handle, at);
      const int got = ReadFile(walk.Handle, header, static_cast<int32_t>(sizeof header));
      if (got < CentralFixedSize || LoadU32LE(header, got, 0) != CentralSignature) break;
      const int nameLength = LoadU16LE(header, got, CentralNameLengthOffset);
      const int64_t next = NextHeaderOffset(at, CentralFixedSize + nameLength,
                                            LoadU16LE(header, got, CentralExtraLengthOffset) +
                                                LoadU16LE(header, got, CentralCommentLengthOffset));
      const CentralSizes sizes{LoadI32LE(header, got, CentralPackedOffset),
                               LoadI32LE(header, got, CentralUnpackedOffset)};
      const int64_t local = int64_t{LoadU32LE(header, got, CentralLocalOffset)} + central.Shift;
      if (local == position) {
        central.Cursor = next;
        return sizes;
      }
      if (!byName && BytesAt(header, got, CentralNameOffset, nameLength) == name) {
        byName = sizes;
        byNameNext = next;
      }
      at = next;
    }
  }
  if (byName) central.Cursor = byNameNext;
  return byName;
}

// Length of the data descriptor that follows the data ending at dataEnd.
int DescriptorLength(const ArchiveWalk& walk, int64_t dataEnd) {
  uint8_t signature[4] = {};
  SeekFile(walk.Handle, dataEnd);
  const int got = ReadFile(walk.Handle, signature, 4);
  return LoadU32LE(signature, got, 0) == DescriptorSignature ? DescriptorWithSignature
                                                             : DescriptorWithoutSignature;
}

}  // namespace

std::optional<int64_t> ZipFirstEntry(ArchiveWalk&) { return 0; }

// The central directory ends the walk, with the end record when it holds
// no header; a cut header of either still shows its signature.
bool ZipShortReadEnds(const ArchiveWalk&, const uint8_t* buffer, int bytesRead) {
  const uint64_t signature = LoadU32LE(buffer, bytesRead, 0);
  return signature == CentralSignature || signature == EndSignature;
}

HeaderResult ReadZipHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry) {
  if (LoadU8(buffer, bytesRead, 0) != 'P' || LoadU8(buffer, bytesRead, 1) != 'K') return HeaderResult::Damaged;
  if (LoadU32LE(buffer, bytesRead, 0) == CentralSignature) return HeaderResult::End;

  entry.Method = MethodName(LoadU16LE(buffer, bytesRead, LocalMethodOffset));
  entry.Time = DateAndTime(buffer, bytesRead, LocalDateOffset, LocalTimeOffset);
  entry.Packed = LoadI32LE(buffer, bytesRead, LocalPackedOffset);
  entry.Unpacked = LoadI32LE(buffer, bytesRead, LocalUnpackedOffset);
  const int nameLength = LoadU16LE(buffer, bytesRead, LocalNameLengthOffset);
  const int extraLength = LoadU16LE(buffer, bytesRead, LocalExtraLengthOffset);
  entry.Name.assign(BytesAt(buffer, bytesRead, LocalNameOffset, nameLength));
  const int localSize = LocalNameOffset + nameLength + extraLength;
  entry.Next = NextHeaderOffset(position, localSize, entry.Packed);

  // A writer that streams (zip to a pipe) writes the sizes in a data
  // descriptor behind the data and may leave them 0 in front of it; without
  // the central directory's copy every entry after this one would be lost.
  const bool sizesFollow = (LoadU16LE(buffer, bytesRead, LocalFlagsOffset) & SizesFollowData) != 0;
  if (!sizesFollow || walk.Handle < 0 || LoadU32LE(buffer, bytesRead, 0) != LocalSignature) return HeaderResult::Entry;
  bool sizesFromCentral = false;
  if (entry.Packed == 0) {
    if (const auto sizes = CentralSizesFor(walk, position, entry.Name.view())) {
      entry.Packed = sizes->Packed;
      entry.Unpacked = sizes->Unpacked;
      sizesFromCentral = true;
    }
  }
  // The descriptor is stepped over too: with its signature wherever it
  // stands, without one only where its length is known to follow.
  const int64_t dataEnd = NextHeaderOffset(position, localSize, entry.Packed);
  const int descriptor = DescriptorLength(walk, dataEnd);
  if (descriptor == DescriptorWithSignature || sizesFromCentral) {
    entry.Next = NextHeaderOffset(dataEnd, descriptor, 0);
  }
  return HeaderResult::Entry;
}
