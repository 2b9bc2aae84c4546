// StuffIt 1.5 archives: a 22-byte archive header, then 112-byte file headers,
// each followed by the packed resource fork and the packed data fork. Every
// 32-bit field is big-endian.
//
// Archive header:
//
//   offset  0        4       6              10       14    15 ...... 21
//         +--------+-------+--------------+--------+-----+------------+
//         | "SIT!" | files | total length | "rLau" | ver | reserved   |
//         |        | 2 BE  | 4 BE         |        |     |            |
//         +--------+-------+--------------+--------+-----+------------+
//
// File header:
//
//   offset  0      1      2     3 ........ 65  66 ........... 83
//         +------+------+-----+--------------+------------------+
//         | rsrc | data | len | name (63)    | type, creator,   |
//         |method|method|     |              | flags, dates     |
//         +------+------+-----+--------------+------------------+
//           84         88         92           96          100 ... 111
//         +----------+----------+------------+------------+-----------+
//         | rsrc len | data len | rsrc packed| data packed| crcs      |
//         | 4 BE     | 4 BE     | 4 BE       | 4 BE       |           |
//         +----------+----------+------------+------------+-----------+
//
// A Mac file travels behind a 128-byte MacBinary header, so the archive
// header then stands at 128 and the first file header at 150; a bare data
// fork has them at 0 and 22. The total length bounds the walk: in a MacBinary
// file the resource fork and the padding follow the archive and are no
// entries. Reaching it is the end of the walk; bytes that run out before it,
// or a file without the archive header, are damage. The dates are not read,
// so entries show none. The data fork, which is what an archive stored in
// one holds, lies behind the resource fork; a method byte with 0x80 set is
// an encrypted fork. A header whose bytes no StuffIt writes is damage,
// not an entry: a control byte in its name other than the CR of a folder's
// "Icon\r", or packed forks that run past the stated length (without one,
// forks larger than the whole file).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "archive/archive_kinds.h"
#include "run/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "platform/disk.h"
#include "run/ascii.h"

namespace sit {
namespace {

constexpr int ArchiveHeaderSize = 22;
constexpr int SignatureOffset = 0;
constexpr std::string_view Signature = "SIT!";
constexpr int LengthOffset = 6;
constexpr int32_t MacBinaryHeaderSize = 128;

constexpr int RsrcMethodOffset = 0;
constexpr int DataMethodOffset = 1;
constexpr int NameLengthOffset = 2;
constexpr int NameOffset = 3;
constexpr int NameField = 63;
constexpr int RsrcLengthOffset = 84;
constexpr int DataLengthOffset = 88;
constexpr int RsrcPackedOffset = 92;
constexpr int DataPackedOffset = 96;
constexpr int FileHeaderSize = 112;

constexpr uint8_t Stored = 0;
constexpr uint8_t Lzw = 2;
constexpr uint8_t Encrypted = 0x80;

// The end of the archive whose header stands at `at`, or nothing when no
// StuffIt archive header stands there.
std::optional<int64_t> ArchiveEndAt(int handle, int64_t at) {
  uint8_t header[ArchiveHeaderSize] = {};
  SeekFile(handle, at);
  if (ReadFile(handle, header, ArchiveHeaderSize) < ArchiveHeaderSize) return std::nullopt;
  if (BytesAt(header, ArchiveHeaderSize, SignatureOffset, static_cast<int>(Signature.size())) != Signature) {
    return std::nullopt;
  }
  return NextHeaderOffset(at, LoadU32BE(header, ArchiveHeaderSize, LengthOffset), 0);
}

const char* MethodText(uint8_t rsrcMethod, uint8_t dataMethod) {
  const uint8_t method = rsrcMethod != 0 ? rsrcMethod : dataMethod;
  if (method == Stored) return "Stord";
  if (method == Lzw) return " LZW ";
  return "?????";
}

// The sum of two forks, wrapping rather than overflowing on damaged sizes.
uint64_t ForkSum(const uint8_t* buffer, int bytesRead, int rsrcOffset, int dataOffset) {
  return uint64_t{LoadU32BE(buffer, bytesRead, rsrcOffset)} + LoadU32BE(buffer, bytesRead, dataOffset);
}

// Whether the name holds a control byte a Mac name never has; a CR ends the
// name of a folder's custom icon file.
bool HasForeignControl(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c != '\r' && IsControlByte(c); });
}

// Whether packed forks of this size behind the header at position fit what
// holds the archive: its stated length or, without one, the whole file.
bool ForksFit(const ArchiveWalk& walk, int64_t position, uint64_t packed) {
  if (walk.End != NoStatedEnd) return NextHeaderOffset(position, FileHeaderSize, SignedSize(packed)) <= walk.End;
  return packed <= static_cast<uint64_t>(walk.Length);
}

}  // namespace
}  // namespace sit

namespace {

std::optional<int64_t> SitFirstEntry(ArchiveWalk& walk) {
  if (const auto end = sit::ArchiveEndAt(walk.Handle, 0)) {
    walk.End = *end;
    return sit::ArchiveHeaderSize;
  }
  if (const auto end = sit::ArchiveEndAt(walk.Handle, sit::MacBinaryHeaderSize)) walk.End = *end;
  return sit::MacBinaryHeaderSize + sit::ArchiveHeaderSize;
}

HeaderResult ReadSitHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry) {
  if (position >= walk.End) return HeaderResult::End;

  const int length = LoadU8(buffer, bytesRead, sit::NameLengthOffset);
  const std::string_view name =
      BytesAt(buffer, bytesRead, sit::NameOffset, length < sit::NameField ? length : sit::NameField);
  const uint64_t packed = uint64_t{LoadU32BE(buffer, bytesRead, sit::RsrcPackedOffset)} +
                          LoadU32BE(buffer, bytesRead, sit::DataPackedOffset);
  if (sit::HasForeignControl(name) || !sit::ForksFit(walk, position, packed)) return HeaderResult::Damaged;
  entry.Name.assign(name);
  entry.Method = sit::MethodText(LoadU8(buffer, bytesRead, sit::RsrcMethodOffset),
                                 LoadU8(buffer, bytesRead, sit::DataMethodOffset));
  entry.Time = 0;
  entry.Unpacked = sit::ForkSum(buffer, bytesRead, sit::RsrcLengthOffset, sit::DataLengthOffset);
  entry.Packed = sit::ForkSum(buffer, bytesRead, sit::RsrcPackedOffset, sit::DataPackedOffset);
  entry.Next = NextHeaderOffset(position, sit::FileHeaderSize, SignedSize(entry.Packed));
  const uint8_t dataMethod = LoadU8(buffer, bytesRead, sit::DataMethodOffset);
  entry.DataAt = NextHeaderOffset(position, sit::FileHeaderSize, LoadU32BE(buffer, bytesRead, sit::RsrcPackedOffset));
  entry.DataSize = LoadU32BE(buffer, bytesRead, sit::DataPackedOffset);
  entry.Stored = dataMethod == sit::Stored;
  entry.Encrypted = (dataMethod & sit::Encrypted) != 0;
  return HeaderResult::Entry;
}

}  // namespace

// The row of the table of kinds (archive/archive_kinds.cpp).
extern const ArchiveKind SitKind;
// It ends at its stated length.
constinit const ArchiveKind SitKind{{"SIT"}, false, SitFirstEntry, ReadSitHeader, nullptr, nullptr};
