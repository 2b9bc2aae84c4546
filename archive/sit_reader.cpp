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
// so entries show none.

#include <cstdint>
#include <optional>

#include "archive/archive_kinds.h"
#include "archive/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "platform/disk.h"

namespace {

constexpr int SitArchiveHeaderSize = 22;
constexpr int SitLengthOffset = 6;
constexpr int32_t MacBinaryHeaderSize = 128;

constexpr int SitRsrcMethodOffset = 0;
constexpr int SitDataMethodOffset = 1;
constexpr int SitNameLengthOffset = 2;
constexpr int SitNameOffset = 3;
constexpr int SitNameField = 63;
constexpr int SitRsrcLengthOffset = 84;
constexpr int SitDataLengthOffset = 88;
constexpr int SitRsrcPackedOffset = 92;
constexpr int SitDataPackedOffset = 96;
constexpr int SitFileHeaderSize = 112;

constexpr uint8_t SitStored = 0;
constexpr uint8_t SitLzw = 2;

// The end of the archive whose header stands at `at`, or nothing when no
// StuffIt archive header stands there.
std::optional<int64_t> ArchiveEndAt(int handle, int64_t at) {
  uint8_t header[SitArchiveHeaderSize] = {};
  SeekFile(handle, at);
  if (ReadFile(handle, header, SitArchiveHeaderSize) < SitArchiveHeaderSize) return std::nullopt;
  if (header[0] != 'S' || header[1] != 'I' || header[2] != 'T' || header[3] != '!') return std::nullopt;
  return NextHeaderOffset(at, LoadU32BE(header, SitArchiveHeaderSize, SitLengthOffset), 0);
}

const char* SitMethodText(uint8_t rsrcMethod, uint8_t dataMethod) {
  const uint8_t method = rsrcMethod != 0 ? rsrcMethod : dataMethod;
  if (method == SitStored) return "Stord";
  if (method == SitLzw) return " LZW ";
  return "?????";
}

// The sum of two forks, wrapping rather than overflowing on damaged sizes.
int32_t ForkSum(const uint8_t* buffer, int bytesRead, int rsrcOffset, int dataOffset) {
  return static_cast<int32_t>(LoadU32BE(buffer, bytesRead, rsrcOffset) + LoadU32BE(buffer, bytesRead, dataOffset));
}

}  // namespace

std::optional<int64_t> SitFirstEntry(ArchiveWalk& walk) {
  if (const auto end = ArchiveEndAt(walk.Handle, 0)) {
    walk.End = *end;
    return SitArchiveHeaderSize;
  }
  if (const auto end = ArchiveEndAt(walk.Handle, MacBinaryHeaderSize)) walk.End = *end;
  return MacBinaryHeaderSize + SitArchiveHeaderSize;
}

HeaderResult ReadSitHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry) {
  if (position >= walk.End) return HeaderResult::End;

  const int length = LoadU8(buffer, bytesRead, SitNameLengthOffset);
  entry.Name.assign(BytesAt(buffer, bytesRead, SitNameOffset, length < SitNameField ? length : SitNameField));
  entry.Method = SitMethodText(LoadU8(buffer, bytesRead, SitRsrcMethodOffset),
                               LoadU8(buffer, bytesRead, SitDataMethodOffset));
  entry.Time = 0;
  entry.Unpacked = ForkSum(buffer, bytesRead, SitRsrcLengthOffset, SitDataLengthOffset);
  entry.Packed = ForkSum(buffer, bytesRead, SitRsrcPackedOffset, SitDataPackedOffset);
  entry.Next = NextHeaderOffset(position, SitFileHeaderSize, entry.Packed);
  return HeaderResult::Entry;
}
