// Single compressed files: gzip, compress (.Z), bzip2 and xz, each one
// entry, read from the header and trailer the formats keep, nothing
// decompressed. The one entry's position is the walk's start; the one after
// it is the end.
//
// gzip (a member):
//
//   +------------------------------------------------------------------+
//   | 1F 8B | method 08 | flags | modification time (4, Unix seconds)  |
//   | extra flags | OS | [extra: length (2), data] (flag 0x04)          |
//   | [name, zero ended] (flag 0x08) | ... deflate data ...             |
//   | CRC-32 (4) | unpacked size modulo 2^32 (4): the file's last bytes |
//   +------------------------------------------------------------------+
//
// xz: a stream header (FD '7zXZ' 00, flags, CRC-32), blocks, an index
// (00, record count, then per block its unpadded and unpacked sizes as
// 7-bit numbers, padding, CRC-32), and a 12-byte footer (CRC-32, the
// index's size as (size / 4 - 1) in 4 bytes, flags, 'YZ'); zero padding
// may follow a stream.
//
// compress (1F 9D) and bzip2 ("BZh" and a digit) record no unpacked size.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "archive/archive_kinds.h"
#include "run/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "platform/disk.h"
#include "run/ascii.h"
#include "run/text.h"
#include "run/text_helpers.h"

namespace compressed {
namespace {

constexpr int LeadBytes = 1024;  // what holds a gzip header with its stored name

constexpr uint8_t GzipMagic[] = {0x1F, 0x8B, 0x08};
constexpr int GzipFlagsOffset = 3;
constexpr int GzipTimeOffset = 4;
constexpr int GzipExtraOffset = 10;
constexpr uint8_t GzipHasExtra = 0x04;
constexpr uint8_t GzipHasName = 0x08;
constexpr int GzipTrailerSize = 8;

constexpr uint8_t CompressMagic[] = {0x1F, 0x9D};
constexpr uint8_t Bzip2Magic[] = {'B', 'Z', 'h'};
constexpr uint8_t XzMagic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr int XzHeaderSize = 12;
constexpr int XzFooterSize = 12;
constexpr int XzBackwardSizeOffset = 4;
constexpr uint8_t XzFooterMagic[] = {'Y', 'Z'};
constexpr int64_t LargestXzIndex = int64_t{1024} * 1024;
constexpr int MostXzPadding = 4096;

// The method column; a '?' where the format records no unpacked size and
// the packed one stands in for it.
constexpr std::string_view GzipMethod = "GZip ";
constexpr std::string_view XzMethod = "XZ   ";
constexpr std::string_view XzUnknownMethod = "XZ  ?";
constexpr std::string_view CompressMethod = "LZW ?";
constexpr std::string_view Bzip2Method = "BZ2 ?";

template <size_t N>
bool Leads(const uint8_t* bytes, int count, const uint8_t (&magic)[N]) {
  return count >= static_cast<int>(N) && std::equal(magic, magic + N, bytes);
}

int ReadAt(int handle, int64_t offset, uint8_t* into, int count) {
  SeekFile(handle, offset);
  return ReadFile(handle, into, count);
}

// The name the file would be unpacked to without one stored: its own, the
// compression's extension dropped; a .TGZ or .TAZ becomes a .TAR.
Text<255> NameWithoutExtension(std::string_view path) {
  const std::string_view name = AfterLastBackslash(path);
  const size_t dot = name.rfind('.');
  Text<255> result(name.substr(0, dot));
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (extension == "TGZ" || extension == "TAZ") result.append(".TAR");
  return result;
}

// A 7-bit number of xz's index; false when it runs past end.
bool XzNumber(const std::vector<uint8_t>& bytes, size_t& at, size_t end, uint64_t& value) {
  value = 0;
  for (int i = 0; i < 9 && at < end; ++i) {
    const uint8_t byte = bytes[at++];
    value |= uint64_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// The unpacked size that the index of a file of one xz stream records;
// nothing for several streams or an index that cannot be read.
std::optional<uint64_t> XzUnpackedSize(int handle, int64_t fileSize) {
  int64_t end = fileSize;
  uint8_t tail[4];
  for (int padding = 0; padding < MostXzPadding && end >= XzHeaderSize + XzFooterSize; padding += 4) {
    if (ReadAt(handle, end - 4, tail, 4) != 4 || LoadU32LE(tail, 4, 0) != 0) break;
    end -= 4;
  }
  uint8_t footer[XzFooterSize];
  if (end < XzHeaderSize + XzFooterSize || ReadAt(handle, end - XzFooterSize, footer, XzFooterSize) != XzFooterSize ||
      !Leads(footer + XzFooterSize - 2, 2, XzFooterMagic)) {
    return std::nullopt;
  }
  const int64_t indexSize = (int64_t{LoadU32LE(footer, XzFooterSize, XzBackwardSizeOffset)} + 1) * 4;
  const int64_t indexStart = end - XzFooterSize - indexSize;
  if (indexSize > LargestXzIndex || indexStart < XzHeaderSize) return std::nullopt;
  std::vector<uint8_t> index(static_cast<size_t>(indexSize));
  if (ReadAt(handle, indexStart, index.data(), static_cast<int>(indexSize)) != indexSize || index[0] != 0) {
    return std::nullopt;
  }
  size_t at = 1;
  const size_t recordsEnd = index.size() - 4;  // the CRC-32 closes it
  uint64_t records = 0;
  if (!XzNumber(index, at, recordsEnd, records) || records > index.size()) return std::nullopt;
  uint64_t blocks = 0;
  uint64_t unpacked = 0;
  for (uint64_t r = 0; r < records; ++r) {
    uint64_t unpadded = 0;
    uint64_t size = 0;
    if (!XzNumber(index, at, recordsEnd, unpadded) || !XzNumber(index, at, recordsEnd, size)) return std::nullopt;
    blocks += (unpadded + 3) / 4 * 4;
    unpacked += size;
    if (blocks > static_cast<uint64_t>(fileSize) || unpacked < size) return std::nullopt;
  }
  // One stream: its header, blocks, index and footer are the whole file.
  if (static_cast<uint64_t>(XzHeaderSize) + blocks + static_cast<uint64_t>(indexSize + XzFooterSize) !=
      static_cast<uint64_t>(end)) {
    return std::nullopt;
  }
  return unpacked;
}

// gzip's stored name, when it has one and the bytes read hold it.
bool TakeGzipName(const uint8_t* lead, int got, Text<255>& name) {
  const uint8_t flags = lead[GzipFlagsOffset];
  if ((flags & GzipHasName) == 0) return false;
  int at = GzipExtraOffset;
  if ((flags & GzipHasExtra) != 0) at += 2 + LoadU16LE(lead, got, GzipExtraOffset);
  if (at >= got) return false;
  AppendZeroEndedName(name, lead, got, at, NameCase::AsStored);
  return !name.empty();
}

}  // namespace
}  // namespace compressed

namespace {

std::optional<int64_t> SingleFileFirstEntry(ArchiveWalk& walk) { return walk.Start; }

HeaderResult ReadSingleFileHeader(ArchiveWalk& walk, const uint8_t*, int, int64_t position, ArchiveEntry& entry) {
  using namespace compressed;
  if (position != walk.Start) return HeaderResult::End;
  std::array<uint8_t, LeadBytes> lead{};
  const int got = ReadAt(walk.Handle, position, lead.data(), LeadBytes);
  const int64_t fileSize = FileSize(walk.Handle);
  entry.Packed = fileSize > 0 ? static_cast<uint64_t>(fileSize) : 0;
  entry.Unpacked = entry.Packed;
  bool timeStored = false;
  // The whole file is the one entry's packed data.
  entry.DataAt = 0;
  if (Leads(lead.data(), got, GzipMagic) && fileSize >= GzipExtraOffset + GzipTrailerSize) {
    entry.Method = GzipMethod;
    entry.Packing = PackMethod::Gzip;
    uint8_t trailer[4];
    if (ReadAt(walk.Handle, fileSize - 4, trailer, 4) != 4) return HeaderResult::Damaged;
    entry.Unpacked = LoadU32LE(trailer, 4, 0);  // the size modulo 2^32, as gzip keeps it
    if (const uint32_t stored = LoadU32LE(lead.data(), got, GzipTimeOffset); stored != 0) {
      SetUnixTime(entry, stored);
      timeStored = true;
    }
    TakeGzipName(lead.data(), got, entry.Name);
  } else if (Leads(lead.data(), got, XzMagic)) {
    const std::optional<uint64_t> unpacked = XzUnpackedSize(walk.Handle, fileSize);
    entry.Method = unpacked ? XzMethod : XzUnknownMethod;
    entry.Packing = PackMethod::Xz;
    if (unpacked) entry.Unpacked = *unpacked;
  } else if (Leads(lead.data(), got, CompressMagic)) {
    entry.Method = CompressMethod;
  } else if (Leads(lead.data(), got, Bzip2Magic) && got > 3 && lead[3] >= '1' && lead[3] <= '9') {
    entry.Method = Bzip2Method;
    entry.Packing = PackMethod::Bzip2;
  } else {
    return HeaderResult::Damaged;
  }
  entry.Utf8Name = true;  // what gzip stores on today's systems; a name that is no UTF-8 shows as stored
  if (entry.Name.empty()) entry.Name = NameWithoutExtension(walk.Path);
  if (!timeStored) entry.Time = FileTimeOf(walk.Handle);
  entry.Next = position + 1;
  return HeaderResult::Entry;
}

}  // namespace

// The rows of the table of kinds (archive/archive_kinds.cpp): a tar packed
// whole as .TGZ or .TAZ is one compressed file, whose one entry is the tar,
// entered (unpacked in memory) only where containers inside are searched.
extern const ArchiveKind GzipKind;
extern const ArchiveKind DotZKind;
extern const ArchiveKind Bzip2XzKind;
constinit const ArchiveKind GzipKind{{"GZ", "TGZ"}, true,    SingleFileFirstEntry, ReadSingleFileHeader,
                                     nullptr,       nullptr, MinimumHeaderBytes,   true};
constinit const ArchiveKind DotZKind{{"Z", "TAZ"}, true,    SingleFileFirstEntry, ReadSingleFileHeader,
                                     nullptr,      nullptr, MinimumHeaderBytes,   true};
constinit const ArchiveKind Bzip2XzKind{{"BZ2", "XZ"}, true,    SingleFileFirstEntry, ReadSingleFileHeader,
                                        nullptr,       nullptr, MinimumHeaderBytes,   true};
