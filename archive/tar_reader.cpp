// The tar reader: 512-byte headers, each followed by its file's data in
// whole 512-byte blocks, walked by stepping over the data. Numbers are
// octal text (blank or zero ended), or, with the top bit of the first byte
// set, GNU's base-256 big-endian binary.
//
//   offset  size  field
//        0   100  name (zero ended when shorter)
//      100     8  mode
//      108     8  owner
//      116     8  group
//      124    12  size
//      136    12  modification time (Unix seconds)
//      148     8  checksum: the bytes of the header added up, this field
//                 taken as blanks
//      156     1  type: '0' or 0 file, '1' hard link, '2' symbolic link,
//                 '3' '4' devices, '5' directory, '6' FIFO, '7' contiguous
//                 file; 'L' GNU long name, 'K' GNU long link name, 'x' pax
//                 extended header, 'g' pax global header, 'V' volume label,
//                 'S' GNU sparse file
//      157   100  link name
//      257     6  magic: "ustar" 0 (POSIX), "ustar " (GNU, version " " 0)
//      345   155  POSIX: the name's prefix, joined by a '/'
//      483    12  GNU sparse file: the real size
//
// A GNU long-name record's data is the next header's name; a pax header's
// data holds records "LENGTH KEY=VALUE\n" (path, size, mtime among them)
// for the next header. The archive ends at a block of zeros (tar writes
// two); a file that ends without one was cut. A file's data follows its
// header as it is; a sparse file's holds only the parts that are not holes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "archive/archive_kinds.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "platform/disk.h"
#include "run/text.h"

namespace tar {
namespace {

constexpr int BlockSize = 512;
constexpr int NameOffset = 0;
constexpr int NameLength = 100;
constexpr int SizeOffset = 124;
constexpr int SizeLength = 12;
constexpr int TimeOffset = 136;
constexpr int TimeLength = 12;
constexpr int ChecksumOffset = 148;
constexpr int ChecksumLength = 8;
constexpr int TypeOffset = 156;
constexpr int MagicOffset = 257;
constexpr std::string_view PosixMagic("ustar\0", 6);
constexpr int PrefixOffset = 345;
constexpr int PrefixLength = 155;
constexpr int RealSizeOffset = 483;

constexpr char LongName = 'L';
constexpr char LongLinkName = 'K';
constexpr char PaxHeader = 'x';
constexpr char PaxGlobalHeader = 'g';
constexpr char VolumeLabel = 'V';
constexpr char SparseFile = 'S';
constexpr char OldFile = '\0';
constexpr char File = '0';
constexpr char ContiguousFile = '7';
constexpr char Directory = '5';
constexpr char DumpDirectory = 'D';

// The part of a pax header read: its records for the name, size and time
// lie near its start.
constexpr int PaxBytesRead = 4096;

uint64_t NumberField(const uint8_t* header, int offset, int length) {
  if ((header[offset] & 0x80) != 0) {
    if (header[offset] == 0xFF) return 0;  // negative
    uint64_t value = header[offset] & 0x7Fu;
    for (int i = 1; i < length; ++i) value = value > (UINT64_MAX >> 8) ? UINT64_MAX : (value << 8) | header[offset + i];
    return value;
  }
  int i = offset;
  while (i < offset + length && header[i] == ' ') ++i;
  uint64_t value = 0;
  for (; i < offset + length && header[i] >= '0' && header[i] <= '7'; ++i) {
    value = value > (UINT64_MAX >> 3) ? UINT64_MAX : (value << 3) | static_cast<uint64_t>(header[i] - '0');
  }
  return value;
}

// The checksum as POSIX defines it (bytes unsigned) or as old tars wrote
// it (bytes signed). The plain sum of every byte goes first, in a loop the
// compiler makes wide; the checksum field then counts as blanks.
bool ChecksumHolds(const uint8_t* header) {
  const uint64_t stored = NumberField(header, ChecksumOffset, ChecksumLength);
  uint32_t sum = 0;
  for (int i = 0; i < BlockSize; ++i) sum += header[i];
  for (int i = ChecksumOffset; i < ChecksumOffset + ChecksumLength; ++i) {
    sum = sum - header[i] + ' ';
  }
  if (stored == sum) return true;
  int32_t signedSum = 0;
  for (int i = 0; i < BlockSize; ++i) {
    const bool field = i >= ChecksumOffset && i < ChecksumOffset + ChecksumLength;
    signedSum += field ? ' ' : static_cast<int8_t>(header[i]);
  }
  return stored == static_cast<uint64_t>(static_cast<uint32_t>(signedSum));
}

bool AllZero(const uint8_t* bytes, int count) {
  return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; });
}

// count bytes at offset: from the file's window, else read into room.
const uint8_t* BytesOf(int handle, int64_t offset, uint8_t* room, int count, int& got) {
  if (const uint8_t* held = HeldBytesAt(handle, offset, count)) {
    got = count;
    return held;
  }
  got = ReadFile(handle, room, count);
  return room;
}

uint64_t DecimalValue(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value > UINT64_MAX / 10 ? UINT64_MAX : value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// The records of a pax header's data that the next entry takes.
void TakePaxRecords(std::string_view data, TarWalk& pending) {
  while (!data.empty()) {
    const size_t blank = data.find(' ');
    const uint64_t length = DecimalValue(data);
    if (blank == std::string_view::npos || length <= blank + 1 || length > data.size()) return;
    const std::string_view record = data.substr(blank + 1, length - blank - 2);  // without the line end
    data.remove_prefix(length);
    const size_t equals = record.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = record.substr(0, equals);
    const std::string_view value = record.substr(equals + 1);
    if (key == "path") {
      pending.HasName = true;
      pending.Name.assign(value);
    } else if (key == "size") {
      pending.Size = SignedSize(DecimalValue(value));
    } else if (key == "mtime" && !value.empty() && value[0] != '-') {
      pending.HasTime = true;
      pending.Time = SignedSize(DecimalValue(value));
    }
  }
}

// The data behind a long-name record or pax header, as far as it is read.
void TakeRecordData(ArchiveWalk& walk, char type, int64_t dataStart, uint64_t size) {
  std::array<uint8_t, PaxBytesRead> room{};
  const int wanted = static_cast<int>(std::min<uint64_t>(size, type == PaxHeader ? PaxBytesRead : 255));
  int got = 0;
  SeekFile(walk.Handle, dataStart);
  const uint8_t* bytes = BytesOf(walk.Handle, dataStart, room.data(), wanted, got);
  const std::string_view data(reinterpret_cast<const char*>(bytes), static_cast<size_t>(std::max(got, 0)));
  if (type == PaxHeader) {
    TakePaxRecords(data, KindStateOf<TarWalk>(walk));
  } else {
    TarWalk& pending = KindStateOf<TarWalk>(walk);
    pending.HasName = true;
    pending.Name.assign(data.substr(0, data.find('\0')));
  }
}

void TakeName(const uint8_t* header, Text<255>& name) {
  if (BytesAt(header, BlockSize, MagicOffset, 6) == PosixMagic && header[PrefixOffset] != 0) {
    const std::string_view prefix = BytesAt(header, BlockSize, PrefixOffset, PrefixLength);
    name.assign(prefix.substr(0, prefix.find('\0')));
    name.append('/');
  }
  const std::string_view stored = BytesAt(header, BlockSize, NameOffset, NameLength);
  name.append(stored.substr(0, stored.find('\0')));
}

Text<5> MethodText(char type) {
  switch (type) {
    case '1':
    case '2': return "Link ";
    case '3':
    case '4':
    case '6': return "Node ";
    case Directory:
    case DumpDirectory: return "     ";
    default: return "Store";
  }
}

}  // namespace
}  // namespace tar

namespace {

std::optional<int64_t> TarFirstEntry(ArchiveWalk& walk) {
  KindStateOf<TarWalk>(walk) = TarWalk{};
  return walk.Start;
}

// The start of the block of zeros that ends a tar.
bool TarShortReadEnds(const ArchiveWalk& walk, const uint8_t* buffer, int bytesRead) {
  return bytesRead > 0 && tar::AllZero(buffer, bytesRead) && !KindStateOf<TarWalk>(walk).Cut;
}

HeaderResult ReadTarHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry) {
  using namespace tar;
  uint8_t room[BlockSize] = {};
  int got = 0;
  const uint8_t* header = BytesOf(walk.Handle, position, room, BlockSize, got);
  if (got < BlockSize) {
    // A header cut short: the end, when all that is there is zeros.
    return AllZero(buffer, bytesRead) && AllZero(header, std::max(got, 0)) && !KindStateOf<TarWalk>(walk).Cut
               ? HeaderResult::End
               : HeaderResult::Damaged;
  }
  if (AllZero(header, BlockSize)) return HeaderResult::End;
  if (!ChecksumHolds(header)) return HeaderResult::Damaged;

  const char type = static_cast<char>(header[TypeOffset]);
  uint64_t size = NumberField(header, SizeOffset, SizeLength);
  const uint64_t time = NumberField(header, TimeOffset, TimeLength);
  const uint64_t realSize = type == SparseFile ? NumberField(header, RealSizeOffset, SizeLength) : 0;
  // Taken now: the header's bytes may go with the next read of the file.
  Text<255> name;
  TakeName(header, name);

  TarWalk& pending = KindStateOf<TarWalk>(walk);
  if (type == LongName || type == PaxHeader) {
    TakeRecordData(walk, type, position + BlockSize, size);
    entry.Skip = true;
  } else if (type == LongLinkName || type == PaxGlobalHeader || type == VolumeLabel) {
    entry.Skip = true;
  } else {
    if (pending.Size >= 0) size = static_cast<uint64_t>(pending.Size);
    entry.Name = pending.HasName ? pending.Name : name;
    if (type == Directory || type == DumpDirectory) MarkDirectory(entry.Name);
    entry.Unpacked = type == SparseFile ? realSize : size;
    entry.Packed = size;
    entry.Method = MethodText(type);
    // A sparse file's parts lie apart in the original: not one run to read.
    entry.Stored = type == File || type == OldFile || type == ContiguousFile || type == SparseFile;
    if (type != SparseFile) entry.DataAt = position + BlockSize;
    entry.Utf8Name = true;  // what today's tars store; a name that is no UTF-8 shows as stored
    SetUnixTime(entry, pending.HasTime ? pending.Time : SignedSize(time));
    pending = TarWalk{};
  }
  const uint64_t dataBlocks = size / BlockSize + (size % BlockSize != 0 ? 1 : 0);
  entry.Next = NextHeaderOffset(
      position, BlockSize,
      dataBlocks > uint64_t{INT64_MAX} / BlockSize ? INT64_MAX : static_cast<int64_t>(dataBlocks * BlockSize));
  // The entry is listed; the walk then ends at the cut as damaged.
  if (entry.Next > FileSize(walk.Handle)) KindStateOf<TarWalk>(walk).Cut = true;
  return HeaderResult::Entry;
}

}  // namespace

// The row of the table of kinds (archive/archive_kinds.cpp).
extern const ArchiveKind TarKind;
constinit const ArchiveKind TarKind{{"TAR"}, true, TarFirstEntry, ReadTarHeader, TarShortReadEnds, nullptr};
