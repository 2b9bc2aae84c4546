// The RAR 5 reader: the blocks behind the 8-byte marker "Rar!" 1A 07 01 00.
// Numbers are vints (7 bits a byte, lowest first, the high bit set on every
// byte but the last); fixed-width fields are little-endian.
//
// Block:
//
//   +------------------------------------------------------------+
//   | header CRC32 (4 bytes, offset 0)                           |
//   | header size (vint): the bytes from the type on, extra area |
//   |   included                                                 |
//   | type (vint): 1 archive header, 2 file, 3 service, 4        |
//   |   archive encryption, 5 end of archive                     |
//   | flags (vint): 0x0001 extra area size follows, 0x0002 data  |
//   |   size follows, 0x0008 and 0x0010 the data continues from  |
//   |   and into another volume                                  |
//   | extra area size (vint, flag 0x0001)                        |
//   | data size (vint, flag 0x0002): the data behind the header  |
//   | fields of the type ...                                     |
//   | extra area: the last (extra area size) bytes of the header |
//   +------------------------------------------------------------+
//
// Fields of a file header (type 2):
//
//   +------------------------------------------------------------+
//   | file flags (vint): 0x0001 directory, 0x0002 modification   |
//   |   time follows, 0x0004 CRC32 follows                       |
//   | unpacked size (vint)                                       |
//   | attributes (vint)                                          |
//   | modification time (4 bytes, Unix seconds, flag 0x0002)     |
//   | data CRC32 (4 bytes, flag 0x0004)                          |
//   | compression information (vint): method in bits 7-9, 0      |
//   |   stored to 5 best                                         |
//   | host OS (vint)                                             |
//   | name length n (vint), then n bytes of UTF-8 name           |
//   +------------------------------------------------------------+
//
// The data follows the header. Extra area record: size (vint, from the type
// on), type (vint), data. A file encryption record (type 1) marks an
// encrypted file. The file time record (type 3): flags (vint; 0x0001 Unix seconds in 4 bytes,
// else Windows FILETIME in 8; 0x0002 modification time present), then the
// modification time. RAR for Windows keeps the time there and not in the
// file header.
//
// Behind an archive encryption header every block is encrypted.

#include <cstdint>
#include <string_view>

#include "archive/archive_kinds.h"
#include "archive/rar_reader.h"
#include "run/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "platform/disk.h"
#include "run/text.h"

namespace rar5 {
namespace {

constexpr int HeaderSizeOffset = 4;
constexpr int MaxVintBytes = 10;

constexpr uint64_t ArchiveHeader = 1;
constexpr uint64_t FileHeader = 2;
constexpr uint64_t ServiceHeader = 3;
constexpr uint64_t EncryptionHeader = 4;
constexpr uint64_t EndOfArchive = 5;

constexpr uint64_t ExtraAreaFollows = 0x0001;
constexpr uint64_t DataSizeFollows = 0x0002;
constexpr uint64_t FromPreviousVolume = 0x0008;
constexpr uint64_t IntoNextVolume = 0x0010;

constexpr uint64_t IsDirectory = 0x0001;
constexpr uint64_t TimeFollows = 0x0002;
constexpr uint64_t CrcFollows = 0x0004;

constexpr int MethodShift = 7;
constexpr uint64_t MethodMask = 0x7;

constexpr uint64_t FileEncryptionRecord = 1;
constexpr uint64_t FileTimeRecord = 3;
constexpr uint64_t UnixTimeFormat = 0x0001;
constexpr uint64_t ModificationTimePresent = 0x0002;
constexpr uint64_t FileTimeTicksPerSecond = 10000000;
constexpr int64_t FileTimeEpochToUnix = 11644473600;  // seconds from 1601 to 1970

// The bytes of one header in the buffer, read one field after the other. A
// field that runs past the bytes read leaves Whole false.
struct FieldReader {
  const uint8_t* Buffer;
  int BytesRead;
  int At;
  bool Whole = true;

  uint64_t Vint() {
    uint64_t value = 0;
    for (int i = 0; i < MaxVintBytes; ++i) {
      if (At < 0 || At >= BytesRead) break;
      const uint8_t byte = Buffer[At++];
      value |= uint64_t{byte & 0x7Fu} << (7 * i);  // bits beyond 64 fall away
      if ((byte & 0x80) == 0) return value;
    }
    Whole = false;
    return 0;
  }
  uint32_t U32() {
    if (At < 0 || At + 4 > BytesRead) Whole = false;
    const uint32_t value = LoadU32LE(Buffer, BytesRead, At);
    At += 4;
    return value;
  }
  uint64_t U64() {
    const uint64_t low = U32();
    return (uint64_t{U32()} << 32) | low;
  }
  void Skip(int bytes) { At += bytes; }
};

PackedTime FromFileTime(uint64_t ticks) {
  return PackedLocalTime(static_cast<int64_t>(ticks / FileTimeTicksPerSecond) - FileTimeEpochToUnix);
}

// The reader at the data of the record of the given type in the extra area
// from `at` to `end`, as far as the buffer holds it; Whole false without one.
FieldReader ExtraRecord(const uint8_t* buffer, int bytesRead, int at, int64_t end, uint64_t wanted) {
  int64_t next = at;
  while (next < end && next < bytesRead) {
    FieldReader record{buffer, bytesRead, static_cast<int>(next)};
    const uint64_t size = record.Vint();
    const int dataStart = record.At;
    const uint64_t type = record.Vint();
    if (!record.Whole || dataStart >= end || size == 0 || size > static_cast<uint64_t>(end - dataStart)) break;
    if (type == wanted) return record;
    next = dataStart + static_cast<int64_t>(size);
  }
  return FieldReader{buffer, bytesRead, at, false};
}

// The modification time of the file time record in the extra area from
// `at` to `end`, as far as the buffer holds it; 0 without one.
PackedTime ExtraAreaTime(const uint8_t* buffer, int bytesRead, int at, int64_t end) {
  FieldReader record = ExtraRecord(buffer, bytesRead, at, end, FileTimeRecord);
  if (!record.Whole) return 0;
  const uint64_t flags = record.Vint();
  if ((flags & ModificationTimePresent) == 0) return 0;
  const PackedTime time = (flags & UnixTimeFormat) != 0 ? PackedLocalTime(record.U32()) : FromFileTime(record.U64());
  return record.Whole ? time : 0;
}

// The fields of a file header from `at` on; headerEnd is where its extra
// area of extraSize bytes ends.
bool ReadFileFields(FieldReader& fields, int64_t headerEnd, uint64_t extraSize, ArchiveEntry& entry) {
  const uint64_t fileFlags = fields.Vint();
  const uint64_t unpacked = fields.Vint();
  fields.Vint();  // attributes
  uint32_t unixTime = 0;
  if ((fileFlags & TimeFollows) != 0) unixTime = fields.U32();
  const bool crcFollows = (fileFlags & CrcFollows) != 0;
  const uint32_t crc = crcFollows ? fields.U32() : 0;
  const uint64_t compression = fields.Vint();
  fields.Vint();  // host OS
  const uint64_t nameLength = fields.Vint();
  if (!fields.Whole) return false;

  entry.Unpacked = unpacked;
  const int method = static_cast<int>((compression >> MethodShift) & MethodMask);
  entry.Method = RarMethodText(method);
  entry.Stored = method == 0;
  entry.Name.assign(BytesAt(fields.Buffer, fields.BytesRead, fields.At, ClampedCount(nameLength)));
  entry.Utf8Name = true;  // RAR 5 stores every name in UTF-8
  if (crcFollows) SetCrc(entry, crc, 32);
  if ((fileFlags & IsDirectory) != 0) MarkDirectory(entry.Name);
  if (extraSize <= static_cast<uint64_t>(headerEnd) && headerEnd - static_cast<int64_t>(extraSize) < fields.BytesRead) {
    const int extraStart = static_cast<int>(headerEnd - static_cast<int64_t>(extraSize));
    if ((fileFlags & TimeFollows) == 0) {
      entry.Time = ExtraAreaTime(fields.Buffer, fields.BytesRead, extraStart, headerEnd);
    }
    entry.Encrypted = ExtraRecord(fields.Buffer, fields.BytesRead, extraStart, headerEnd, FileEncryptionRecord).Whole;
  }
  if ((fileFlags & TimeFollows) != 0) entry.Time = PackedLocalTime(unixTime);
  return true;
}

}  // namespace
}  // namespace rar5

// The end of archive header (8 bytes), which RAR 5 always writes.
bool Rar5ShortReadEnds(const ArchiveWalk&, const uint8_t* buffer, int bytesRead) {
  rar5::FieldReader fields{buffer, bytesRead, rar5::HeaderSizeOffset};
  fields.Vint();  // header size
  const uint64_t type = fields.Vint();
  return fields.Whole && type == rar5::EndOfArchive;
}

HeaderResult ReadRar5Header(ArchiveWalk&, const uint8_t* buffer, int bytesRead, int64_t position, ArchiveEntry& entry) {
  rar5::FieldReader fields{buffer, bytesRead, rar5::HeaderSizeOffset};
  const uint64_t headerSize = fields.Vint();
  const int counted = fields.At;  // the header size counts from here
  const uint64_t type = fields.Vint();
  const uint64_t flags = fields.Vint();
  const uint64_t extraSize = (flags & rar5::ExtraAreaFollows) != 0 ? fields.Vint() : 0;
  const uint64_t dataSize = (flags & rar5::DataSizeFollows) != 0 ? fields.Vint() : 0;
  // A header that does not hold its own leading fields is no header.
  if (!fields.Whole || headerSize < static_cast<uint64_t>(fields.At - counted)) return HeaderResult::Damaged;
  entry.Next = NextHeaderOffset(position, int64_t{counted} + ClampedCount(headerSize), SignedSize(dataSize));
  if (type == rar5::ArchiveHeader || type == rar5::ServiceHeader) {
    entry.Skip = true;
    return HeaderResult::Entry;
  }
  // The end, or an encryption header: nothing behind it is readable
  // without the password.
  if (type == rar5::EndOfArchive || type == rar5::EncryptionHeader) return HeaderResult::End;
  if (type != rar5::FileHeader) return HeaderResult::Damaged;  // a type no RAR writes
  entry.Packed = dataSize;
  const int64_t headerEnd = int64_t{counted} + ClampedCount(headerSize);
  entry.DataAt = NextHeaderOffset(position, headerEnd, 0);
  entry.Split = (flags & (rar5::FromPreviousVolume | rar5::IntoNextVolume)) != 0;
  return rar5::ReadFileFields(fields, headerEnd, extraSize, entry) ? HeaderResult::Entry : HeaderResult::Damaged;
}
