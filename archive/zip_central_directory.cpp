// The central directory of a ZIP archive: found from the end records, then
// searched for one entry's sizes.
//
// Central-directory file header (all fields little-endian):
//
//   offset  size  field
//   +-----+-----+----------------------------------------------+
//   |   0 |   4 | signature "PK" 1 2                           |
//   |   8 |   2 | general-purpose flags (bit 11: UTF-8 name)   |
//   |  10 |   2 | compression method                           |
//   |  12 |   2 | last modification time (DOS)                 |
//   |  14 |   2 | last modification date (DOS)                 |
//   |  20 |   4 | compressed size (0xFFFFFFFF: in Zip64 field) |
//   |  24 |   4 | uncompressed size (likewise)                 |
//   |  28 |   2 | file name length n                           |
//   |  30 |   2 | extra field length e                         |
//   |  32 |   2 | file comment length c                        |
//   |  34 |   2 | number of the disk the local header is on    |
//   |  42 |   4 | offset of the local header (likewise)        |
//   |  46 |   n | file name                                    |
//   |46+n |   e | extra field (archive/zip_fields.h)           |
//   +-----+-----+----------------------------------------------+
//
// End-of-central-directory record, within the last 65,557 bytes:
//
//   |   0 |   4 | signature "PK" 5 6                           |
//   |   4 |   2 | number of this disk                          |
//   |  12 |   4 | size of the central directory                |
//   |  16 |   4 | offset of the central directory              |
//   |  20 |   2 | archive comment length                       |
//
// Zip64 end-of-central-directory locator, right in front of that record:
//
//   |   0 |   4 | signature "PK" 6 7                           |
//   |   8 |   8 | offset of the Zip64 end record               |
//
// Zip64 end-of-central-directory record, right behind the directory:
//
//   |   0 |   4 | signature "PK" 6 6                           |
//   |   4 |   8 | size of the rest of the record               |
//   |  40 |   8 | size of the central directory                |
//   |  48 |   8 | offset of the central directory              |

#include "archive/zip_central_directory.h"

#include <algorithm>
#include <string>

#include "run/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "archive/zip_fields.h"
#include "platform/disk.h"

namespace zip {
namespace {

constexpr uint32_t Zip64LocatorSignature = 0x07064B50;

constexpr int CentralFlagsOffset = 8;
constexpr int CentralMethodOffset = 10;
constexpr int CentralTimeOffset = 12;
constexpr int CentralDateOffset = 14;
constexpr int CentralPackedOffset = 20;
constexpr int CentralUnpackedOffset = 24;
constexpr int CentralNameLengthOffset = 28;
constexpr int CentralExtraLengthOffset = 30;
constexpr int CentralCommentLengthOffset = 32;
constexpr int CentralDiskOffset = 34;
constexpr int CentralLocalOffset = 42;
constexpr int CentralNameOffset = 46;
constexpr int CentralFixedSize = 46;
// Room for the fixed part, a long name and the extra field behind it.
constexpr int CentralReadSize = 1024;

constexpr int EndRecordSize = 22;
constexpr int EndDiskOffset = 4;
constexpr int EndDirectorySizeOffset = 12;
constexpr int EndDirectoryOffset = 16;
constexpr int MaxCommentLength = 65535;
// The room for a comment searched where a program's ZIP is only hoped for:
// a program with other data behind its image costs one read of its end, not
// sixteen.
constexpr int ProgramCommentRoom = 4096 - EndRecordSize;

constexpr int Zip64LocatorSize = 20;
constexpr int Zip64LocatorEndOffset = 8;
constexpr int Zip64EndSize = 56;  // without extensible data, as every writer leaves it
constexpr int Zip64EndDirectorySizeOffset = 40;
constexpr int Zip64EndDirectoryOffset = 48;

struct DirectoryPlace {
  int64_t EndsAt = 0;     // where its headers end: the end record, or the Zip64 one
  int64_t Size = 0;       // as recorded
  int64_t Recorded = -1;  // its recorded offset; -1 when not recorded
};

// The Zip64 end record of the archive whose end record is at endAt, when a
// locator stands in front of it: where the locator says, or right in front
// of the locator (where it lies when junk in front of the archive moved
// every recorded offset).
std::optional<DirectoryPlace> Zip64DirectoryPlace(int handle, int64_t endAt) {
  const int64_t locatorAt = endAt - Zip64LocatorSize;
  if (locatorAt < Zip64EndSize) return std::nullopt;
  uint8_t locator[Zip64LocatorSize] = {};
  SeekFile(handle, locatorAt);
  if (ReadFile(handle, locator, Zip64LocatorSize) < Zip64LocatorSize) return std::nullopt;
  if (LoadU32LE(locator, Zip64LocatorSize, SignatureOffset) != Zip64LocatorSignature) return std::nullopt;
  const uint64_t recorded = LoadU64LE(locator, Zip64LocatorSize, Zip64LocatorEndOffset);
  const int64_t candidates[] = {locatorAt - Zip64EndSize,
                                recorded < static_cast<uint64_t>(locatorAt) ? static_cast<int64_t>(recorded) : -1};
  for (const int64_t at : candidates) {
    if (at < 0) continue;
    uint8_t record[Zip64EndSize] = {};
    SeekFile(handle, at);
    if (ReadFile(handle, record, Zip64EndSize) < Zip64EndSize) continue;
    if (LoadU32LE(record, Zip64EndSize, SignatureOffset) != Zip64EndSignature) continue;
    const uint64_t size = LoadU64LE(record, Zip64EndSize, Zip64EndDirectorySizeOffset);
    const uint64_t offset = LoadU64LE(record, Zip64EndSize, Zip64EndDirectoryOffset);
    if (size > static_cast<uint64_t>(at) || offset > static_cast<uint64_t>(INT64_MAX)) continue;
    return DirectoryPlace{at, static_cast<int64_t>(size), static_cast<int64_t>(offset)};
  }
  return std::nullopt;
}

// Where the directory of the archive whose end record is at endAt lies, by
// the record's fields: their Zip64 values when a Zip64 end record is found.
// An offset of 0xFFFFFFFF without one is not recorded.
DirectoryPlace PlaceFromEndRecord(int handle, int64_t endAt, const uint8_t* record, int bytesRead) {
  if (const auto zip64 = Zip64DirectoryPlace(handle, endAt)) return *zip64;
  const uint32_t offset = LoadU32LE(record, bytesRead, EndDirectoryOffset);
  return DirectoryPlace{endAt, LoadU32LE(record, bytesRead, EndDirectorySizeOffset),
                        offset == Zip64Marker ? -1 : int64_t{offset}};
}

// Finds the end record and from it where the central directory really lies.
// Shift is how far it lies behind its recorded offset (a program image or
// junk in front of the archive moves every offset).
bool LocateCentralDirectory(ArchiveWalk& walk, int commentRoom) {
  ZipCentralDirectory& central = KindStateOf<ZipCentralDirectory>(walk);
  if (central.Looked) return central.Found;
  central.Looked = true;
  const int64_t fileSize = FileSize(walk.Handle);
  if (fileSize < EndRecordSize) return false;
  // The tail is read in chunks from the end; a record is searched backwards
  // so that a comment holding "PK" 5 6 is not taken for it.
  constexpr int Chunk = 4096;
  uint8_t tail[Chunk + EndRecordSize];
  const int64_t lowest = fileSize - int64_t{EndRecordSize} - commentRoom;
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
      const DirectoryPlace place = PlaceFromEndRecord(walk.Handle, chunkStart + at, tail + at, got - at);
      const int64_t actual = place.EndsAt - place.Size;
      if (actual < 0) continue;
      central.Found = true;
      central.Start = actual;
      central.End = place.EndsAt;
      central.Shift = place.Recorded < 0 ? 0 : actual - place.Recorded;
      central.Cursor = central.Start;
      central.Disk = LoadU16LE(tail, got, at + EndDiskOffset);
      return true;
    }
    if (chunkStart == 0) break;
    chunkEnd = chunkStart + EndRecordSize;  // overlap so a record across chunks is seen
  }
  return false;
}

// The value of a 32-bit field, or of the Zip64 field where it holds the
// marker; never below 0.
int64_t SizeOf(uint32_t stored, const std::optional<int64_t>& zip64) { return zip64 ? *zip64 : int64_t{stored}; }

// One central-directory header, as far as the readers need it.
struct CentralRecord {
  int64_t Next = 0;  // the header behind it
  CentralSizes Sizes;
  int64_t LocalOffset = 0;  // as recorded
  uint16_t Disk = 0;
  std::string_view Name;  // in the caller's buffer
  uint16_t Flags = 0;
  uint16_t Method = 0;
  PackedTime Time = 0;
};

// The header at at, read into header; nothing where no header is.
std::optional<CentralRecord> ReadCentralRecord(int handle, int64_t at, uint8_t (&header)[CentralReadSize]) {
  SeekFile(handle, at);
  const int got = ReadFile(handle, header, CentralReadSize);
  if (got < CentralFixedSize || LoadU32LE(header, got, SignatureOffset) != CentralSignature) return std::nullopt;
  const int nameLength = LoadU16LE(header, got, CentralNameLengthOffset);
  const int extraLength = LoadU16LE(header, got, CentralExtraLengthOffset);
  const StoredFields stored{LoadU32LE(header, got, CentralUnpackedOffset), LoadU32LE(header, got, CentralPackedOffset),
                            LoadU32LE(header, got, CentralLocalOffset)};
  const Zip64Values zip64 =
      ReadZip64Field(header, got, CentralNameOffset + nameLength, extraLength, stored, HeaderKind::Central);
  CentralRecord record;
  record.Next = NextHeaderOffset(at, CentralFixedSize + nameLength,
                                 extraLength + LoadU16LE(header, got, CentralCommentLengthOffset));
  record.Sizes = CentralSizes{SizeOf(stored.Packed, zip64.Packed), SizeOf(stored.Unpacked, zip64.Unpacked)};
  record.LocalOffset = zip64.LocalOffset ? *zip64.LocalOffset : int64_t{stored.LocalOffset};
  record.Disk = LoadU16LE(header, got, CentralDiskOffset);
  record.Name = BytesAt(header, got, CentralNameOffset, nameLength);
  record.Flags = LoadU16LE(header, got, CentralFlagsOffset);
  record.Method = LoadU16LE(header, got, CentralMethodOffset);
  record.Time = DateAndTime(header, got, CentralDateOffset, CentralTimeOffset);
  return record;
}

}  // namespace
}  // namespace zip

namespace zip {
namespace {

void MakeIndex(ArchiveWalk& walk, ZipCentralDirectory& central) {
  CentralIndex& index = central.Index;
  index.Made = true;
  uint8_t header[CentralReadSize] = {};
  for (int64_t at = central.Start; at < central.End;) {
    const auto record = ReadCentralRecord(walk.Handle, at, header);
    if (!record) break;
    index.ByOffset.push_back({record->LocalOffset, at, record->Next, record->Sizes});
    index.ByName.push_back({std::string(record->Name), at, record->Next, record->Sizes});
    at = record->Next;
  }
  std::sort(index.ByOffset.begin(), index.ByOffset.end(), [](const CentralIndexEntry& a, const CentralIndexEntry& b) {
    return a.LocalOffset != b.LocalOffset ? a.LocalOffset < b.LocalOffset : a.At < b.At;
  });
  std::sort(index.ByName.begin(), index.ByName.end(), [](const CentralNameEntry& a, const CentralNameEntry& b) {
    return a.Name != b.Name ? a.Name < b.Name : a.At < b.At;
  });
}

// Of the headers in [first, last), which share their key and are in the
// directory's order, the first at or behind the cursor, else the first.
template <typename Iterator>
Iterator FirstFromCursor(Iterator first, Iterator last, int64_t cursor) {
  const Iterator behind = std::partition_point(first, last, [cursor](const auto& e) { return e.At < cursor; });
  return behind != last ? behind : first;
}

template <typename Entry>
std::optional<CentralSizes> Taken(ZipCentralDirectory& central, const Entry& entry) {
  central.Cursor = entry.Next;
  return entry.Sizes;
}

}  // namespace
}  // namespace zip

std::optional<CentralSizes> CentralSizesFor(ArchiveWalk& walk, int64_t position, std::string_view name) {
  if (!zip::LocateCentralDirectory(walk, zip::MaxCommentLength)) return std::nullopt;
  ZipCentralDirectory& central = KindStateOf<ZipCentralDirectory>(walk);
  const int64_t recorded = position - central.Shift;
  // Entries are usually in the order of their local headers: the header
  // behind the one found last is the one.
  if (central.Cursor < central.End) {
    uint8_t header[zip::CentralReadSize] = {};
    const auto record = zip::ReadCentralRecord(walk.Handle, central.Cursor, header);
    if (record && record->LocalOffset == recorded) {
      central.Cursor = record->Next;
      return record->Sizes;
    }
  }
  if (!central.Index.Made) zip::MakeIndex(walk, central);
  const auto& byOffset = central.Index.ByOffset;
  const auto offsetFirst = std::partition_point(
      byOffset.begin(), byOffset.end(), [recorded](const CentralIndexEntry& e) { return e.LocalOffset < recorded; });
  const auto offsetLast = std::partition_point(
      offsetFirst, byOffset.end(), [recorded](const CentralIndexEntry& e) { return e.LocalOffset == recorded; });
  if (offsetFirst != offsetLast)
    return zip::Taken(central, *zip::FirstFromCursor(offsetFirst, offsetLast, central.Cursor));
  const auto& byName = central.Index.ByName;
  const auto nameFirst =
      std::partition_point(byName.begin(), byName.end(), [name](const CentralNameEntry& e) { return e.Name < name; });
  const auto nameLast =
      std::partition_point(nameFirst, byName.end(), [name](const CentralNameEntry& e) { return e.Name == name; });
  if (nameFirst != nameLast) return zip::Taken(central, *zip::FirstFromCursor(nameFirst, nameLast, central.Cursor));
  return std::nullopt;
}

std::optional<int64_t> CentralLocalHeaderAfter(ArchiveWalk& walk, int64_t position) {
  // Behind a program the bytes at the image's end may be anything but a
  // ZIP: the end record is searched only where it lies without a long
  // comment.
  const int commentRoom = walk.Start > 0 ? zip::ProgramCommentRoom : zip::MaxCommentLength;
  if (!zip::LocateCentralDirectory(walk, commentRoom)) return std::nullopt;
  ZipCentralDirectory& central = KindStateOf<ZipCentralDirectory>(walk);
  uint8_t header[zip::CentralReadSize] = {};
  int64_t at = central.ResumeCursor < 0 ? central.Start : central.ResumeCursor;
  while (at < central.End) {
    const auto record = zip::ReadCentralRecord(walk.Handle, at, header);
    if (!record || record->Next <= at) break;
    at = record->Next;
    const int64_t local = NextHeaderOffset(record->LocalOffset, central.Shift, 0);
    if (record->Disk == central.Disk && local > position) {
      central.ResumeCursor = at;
      return local;
    }
  }
  central.ResumeCursor = central.End;
  return std::nullopt;
}

namespace {

// The directory of a split archive's last part: found, and not on disk 0.
ZipCentralDirectory* SplitDirectory(ArchiveWalk& walk) {
  if (walk.Start > 0 || !zip::LocateCentralDirectory(walk, zip::MaxCommentLength)) return nullptr;
  ZipCentralDirectory& central = KindStateOf<ZipCentralDirectory>(walk);
  return central.Disk > 0 ? &central : nullptr;
}

}  // namespace

std::optional<CentralEntry> SplitCentralEntryAt(ArchiveWalk& walk, int64_t position) {
  ZipCentralDirectory* central = SplitDirectory(walk);
  if (central == nullptr || position < central->Start || position >= central->End) return std::nullopt;
  central->DirectoryWalked = true;
  uint8_t header[zip::CentralReadSize] = {};
  const auto record = zip::ReadCentralRecord(walk.Handle, position, header);
  if (!record) return std::nullopt;
  CentralEntry entry;
  entry.Next = record->Next;
  entry.OnThisDisk = record->Disk == central->Disk;
  entry.Name.assign(record->Name);
  entry.Method = record->Method;
  entry.Flags = record->Flags;
  entry.Time = record->Time;
  entry.Sizes = record->Sizes;
  return entry;
}

std::optional<int64_t> SplitDirectoryAfter(ArchiveWalk& walk, int64_t after) {
  // Once only: damage met among the directory's headers ends the walk, and
  // no entry is listed twice.
  ZipCentralDirectory* central = SplitDirectory(walk);
  if (central == nullptr || central->DirectoryWalked || central->Start <= after) return std::nullopt;
  central->DirectoryWalked = true;
  return central->Start;
}
