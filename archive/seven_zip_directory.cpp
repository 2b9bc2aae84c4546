// The directory of a 7z archive: the header at the archive's end that the
// 32-byte start header points at, unpacked where 7-Zip packed it (an
// "encoded header"), read into the record of the walk. Nothing of the
// files' data is read.
//
// Start header (offset 0 of the archive):
//
//   +--------------------------------------------------------------+
//   | signature '7' 'z' BC AF 27 1C (6 bytes)                      |
//   | version: major 0, minor (2 bytes)                            |
//   | CRC-32 of the 20 bytes that follow (4 bytes)                 |
//   | next header offset, from the end of this header (8 bytes)    |
//   | next header size (8 bytes)                                   |
//   | next header CRC-32 (4 bytes)                                 |
//   +--------------------------------------------------------------+
//
// The header is a tree of properties, each a one-byte id and its fields;
// numbers are 7z numbers: the leading one bits of the first byte count the
// bytes that follow it, lowest first, and its remaining bits are the top
// ones.
//
//   Header          01, [02 archive properties], [03 streams], [04 main
//                   streams], [05 files], 00
//   EncodedHeader   17, streams: where the packed header lies and how it
//                   was packed
//   Streams         [06 pack info], [07 unpack info], [08 substreams], 00
//   PackInfo        position, count, [09 sizes], [0A CRCs], 00
//   UnpackInfo      0B, folders, 0 (not external), folder..., 0C, unpacked
//                   size of every coder output, [0A CRCs], 00
//   Folder          coders (flags: id size in bits 0-3, 0x10 several
//                   streams, 0x20 properties follow; id; streams in and out;
//                   properties), bind pairs, packed stream indexes
//   SubStreams      [0D files per folder], [09 sizes of all but the last
//                   file of each folder], [0A CRCs], 00
//   FilesInfo       count, then properties (id, size, data) up to 00: 0E
//                   files without data, 0F empty files, 10 deletions, 11
//                   names (UTF-16), 14 modification times (FILETIME), 15
//                   attributes; others passed over

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "run/byte_load.h"
#include "archive/kind_marks.h"
#include "archive/lzma_unpack.h"
#include "archive/seven_zip_walk.h"
#include "platform/disk.h"

namespace sevenzip {
namespace {

constexpr std::array<uint8_t, 6> Signature = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr int StartHeaderSize = 32;
constexpr int StartCrcOffset = 8;
constexpr int NextOffsetOffset = 12;
constexpr int NextSizeOffset = 20;
constexpr int NextCrcOffset = 28;
// A directory beyond this, packed or unpacked, is not read: the bound on
// what one archive may make us allocate.
constexpr uint64_t LargestDirectory = uint64_t{64} * 1024 * 1024;
// 7-Zip nests an encoded header once; a few more rounds are damage.
constexpr int MostEncodings = 4;
constexpr uint64_t MostCoders = 64;
constexpr uint64_t MostCoderStreams = 64;

enum Id : uint8_t {
  End = 0x00,
  Header = 0x01,
  ArchiveProperties = 0x02,
  AdditionalStreamsInfo = 0x03,
  MainStreamsInfo = 0x04,
  FilesInfo = 0x05,
  PackInfo = 0x06,
  UnpackInfo = 0x07,
  SubStreamsInfo = 0x08,
  Size = 0x09,
  Crc = 0x0A,
  Folder = 0x0B,
  CodersUnpackSize = 0x0C,
  NumUnpackStream = 0x0D,
  EmptyStream = 0x0E,
  EmptyFile = 0x0F,
  Anti = 0x10,
  Name = 0x11,
  ModificationTime = 0x14,
  WinAttributes = 0x15,
  EncodedHeader = 0x17,
};

constexpr uint8_t CoderIdSizeMask = 0x0F;
constexpr uint8_t ComplexCoder = 0x10;
constexpr uint8_t CoderHasProperties = 0x20;
constexpr uint8_t AlternativeMethods = 0x80;

// Coder ids, their bytes read as one big-endian number.
constexpr uint64_t CopyId = 0x00;
constexpr uint64_t Lzma2Id = 0x21;
constexpr uint64_t LzmaId = 0x030101;
constexpr uint64_t PpmdId = 0x030401;
constexpr uint64_t DeflateId = 0x040108;
constexpr uint64_t Deflate64Id = 0x040109;
constexpr uint64_t Bzip2Id = 0x040202;
constexpr uint64_t ZstdId = 0x04F71101;
constexpr uint64_t AesId = 0x06F10701;

struct CoderName {
  uint64_t Id;
  std::string_view Name;
};
constexpr CoderName Compressors[] = {
    {CopyId, "Copy"},       {Lzma2Id, "LZMA2"},         {LzmaId, "LZMA"},   {PpmdId, "PPMd"},
    {DeflateId, "Deflate"}, {Deflate64Id, "Deflate64"}, {Bzip2Id, "BZip2"}, {ZstdId, "ZSTD"},
};
constexpr CoderName Filters[] = {
    {0x03, "Delta"},       {0x04, "BCJ"},       {0x05, "PPC"},        {0x06, "IA64"},      {0x07, "ARM"},
    {0x08, "ARMT"},        {0x09, "SPARC"},     {0x0A, "ARM64"},      {0x0B, "RISCV"},     {0x03030103, "BCJ"},
    {0x0303011B, "BCJ2"},  {0x03030205, "PPC"}, {0x03030401, "IA64"}, {0x03030501, "ARM"}, {0x03030701, "ARMT"},
    {0x03030805, "SPARC"}, {0x020302, "Swap2"}, {0x020304, "Swap4"},  {AesId, "AES"},
};

// The header's bytes read one field after the other. A field that runs past
// the end leaves Whole false and reads as 0.
struct Cursor {
  std::span<const uint8_t> Bytes;
  uint64_t At = 0;
  bool Whole = true;

  uint64_t Left() const { return At < Bytes.size() ? Bytes.size() - At : 0; }
  uint8_t Byte() {
    if (At >= Bytes.size()) {
      Whole = false;
      return 0;
    }
    return Bytes[At++];
  }
  uint64_t Number() {
    const uint8_t first = Byte();
    uint64_t value = 0;
    uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i, mask = static_cast<uint8_t>(mask >> 1)) {
      if ((first & mask) == 0) return value | (uint64_t{first & (mask - 1u)} << (8 * i));
      value |= uint64_t{Byte()} << (8 * i);
    }
    return value;
  }
  // A count of things each at least one byte long in what follows.
  uint64_t Count() {
    const uint64_t count = Number();
    if (count > Left()) Whole = false;
    return Whole ? count : 0;
  }
  void Skip(uint64_t count) {
    if (count > Left()) {
      Whole = false;
      At = Bytes.size();
    } else {
      At += count;
    }
  }
  // A bit field of count bits: its offset, passed over.
  int64_t Bits(uint64_t count) {
    const uint64_t at = At;
    Skip((count + 7) / 8);
    return static_cast<int64_t>(at);
  }
};

bool BitAt(std::span<const uint8_t> bytes, int64_t field, uint64_t index) {
  const uint64_t at = static_cast<uint64_t>(field) + index / 8;
  return at < bytes.size() && (bytes[at] & (0x80u >> (index % 8))) != 0;
}

uint64_t OnesIn(std::span<const uint8_t> bytes, int64_t field, uint64_t count) {
  uint64_t ones = 0;
  for (uint64_t i = 0; i < count; ++i) ones += BitAt(bytes, field, i) ? 1 : 0;
  return ones;
}

// CRCs of count items: all defined, or a bit field of those that are.
void SkipDigests(Cursor& c, uint64_t count, std::vector<bool>* defined = nullptr) {
  const bool all = c.Byte() != 0;
  const int64_t bits = all ? -1 : c.Bits(count);
  uint64_t stored = count;
  if (!all) stored = c.Whole ? OnesIn(c.Bytes, bits, count) : 0;
  if (defined != nullptr) {
    defined->assign(count, false);
    for (uint64_t i = 0; i < count; ++i) (*defined)[i] = all || BitAt(c.Bytes, bits, i);
  }
  c.Skip(stored * 4);
}

// A property of unknown id: its size, then that many bytes.
void SkipProperty(Cursor& c) { c.Skip(c.Number()); }

struct Coder {
  uint64_t Id = 0;
  std::span<const uint8_t> Properties;
  uint64_t Ins = 1;
  uint64_t Outs = 1;
};

struct FolderCoders {
  std::vector<Coder> Coders;
  std::vector<uint64_t> OutSizes;
  uint64_t MainOut = 0;    // the output bound to no input: the folder's
  uint64_t PackedIns = 0;  // streams read from the packed data
};

struct StreamsInfo {
  uint64_t PackPosition = 0;
  std::vector<uint64_t> PackSizes;
  std::vector<FolderCoders> Folders;
  std::vector<bool> FolderCrcs;
  std::vector<uint64_t> StreamsPerFolder;
  std::vector<uint64_t> StreamSizes;
  std::vector<uint32_t> StreamFolders;
};

void ReadPackInfo(Cursor& c, StreamsInfo& info) {
  info.PackPosition = c.Number();
  const uint64_t count = c.Count();
  info.PackSizes.assign(count, 0);
  for (uint8_t id = c.Byte(); c.Whole && id != End; id = c.Byte()) {
    if (id == Size) {
      for (uint64_t& size : info.PackSizes) size = c.Number();
    } else if (id == Crc) {
      SkipDigests(c, count);
    } else {
      SkipProperty(c);
    }
  }
}

void ReadFolder(Cursor& c, FolderCoders& folder) {
  const uint64_t coders = c.Number();
  if (coders == 0 || coders > MostCoders) c.Whole = false;
  uint64_t ins = 0;
  uint64_t outs = 0;
  for (uint64_t i = 0; c.Whole && i < coders; ++i) {
    Coder coder;
    const uint8_t flags = c.Byte();
    if ((flags & AlternativeMethods) != 0 || (flags & CoderIdSizeMask) > 8) c.Whole = false;
    for (int b = 0; b < (flags & CoderIdSizeMask); ++b) coder.Id = (coder.Id << 8) | c.Byte();
    if ((flags & ComplexCoder) != 0) {
      coder.Ins = c.Number();
      coder.Outs = c.Number();
      if (coder.Ins > MostCoderStreams || coder.Outs > MostCoderStreams) c.Whole = false;
    }
    if ((flags & CoderHasProperties) != 0) {
      const uint64_t size = c.Number();
      if (size <= c.Left()) coder.Properties = c.Bytes.subspan(c.At, size);
      c.Skip(size);
    }
    ins += coder.Ins;
    outs += coder.Outs;
    folder.Coders.push_back(coder);
  }
  if (!c.Whole || outs == 0 || outs - 1 > ins) {
    c.Whole = false;
    return;
  }
  std::vector<bool> boundOut(outs, false);
  for (uint64_t pair = 0; pair + 1 < outs; ++pair) {
    c.Number();  // the input the output feeds
    const uint64_t out = c.Number();
    if (out >= outs) c.Whole = false;
    if (c.Whole) boundOut[out] = true;
  }
  folder.MainOut = static_cast<uint64_t>(std::find(boundOut.begin(), boundOut.end(), false) - boundOut.begin());
  folder.PackedIns = ins - (outs - 1);
  if (folder.PackedIns > 1) {
    for (uint64_t i = 0; i < folder.PackedIns; ++i) c.Number();
  }
  folder.OutSizes.assign(outs, 0);
}

void ReadUnpackInfo(Cursor& c, StreamsInfo& info) {
  if (c.Byte() != Folder) c.Whole = false;
  const uint64_t count = c.Count();
  if (c.Byte() != 0) c.Whole = false;  // folders kept elsewhere: no 7-Zip writes them
  info.Folders.assign(count, {});
  for (uint64_t f = 0; c.Whole && f < count; ++f) ReadFolder(c, info.Folders[f]);
  if (c.Byte() != CodersUnpackSize) c.Whole = false;
  for (FolderCoders& folder : info.Folders)
    for (uint64_t& size : folder.OutSizes) size = c.Number();
  info.FolderCrcs.assign(count, false);
  for (uint8_t id = c.Byte(); c.Whole && id != End; id = c.Byte()) {
    if (id == Crc) {
      SkipDigests(c, count, &info.FolderCrcs);
    } else {
      SkipProperty(c);
    }
  }
}

uint64_t FolderUnpacked(const FolderCoders& folder) {
  return folder.MainOut < folder.OutSizes.size() ? folder.OutSizes[folder.MainOut] : 0;
}

void ReadSubStreams(Cursor& c, StreamsInfo& info) {
  uint8_t id = c.Byte();
  if (id == NumUnpackStream) {
    for (uint64_t& streams : info.StreamsPerFolder) {
      streams = c.Number();
      if (streams > c.Bytes.size()) c.Whole = false;  // more files than the directory has bytes
    }
    id = c.Byte();
  }
  info.StreamSizes.clear();
  info.StreamFolders.clear();
  for (size_t f = 0; c.Whole && f < info.Folders.size(); ++f) {
    const uint64_t streams = info.StreamsPerFolder[f];
    if (streams == 0) continue;
    if (streams > 1 && id != Size) c.Whole = false;
    uint64_t sum = 0;
    for (uint64_t s = 1; c.Whole && s < streams; ++s) {
      const uint64_t size = c.Number();
      sum += size;
      if (sum < size) c.Whole = false;
      info.StreamSizes.push_back(size);
      info.StreamFolders.push_back(static_cast<uint32_t>(f));
    }
    const uint64_t unpacked = FolderUnpacked(info.Folders[f]);
    if (sum > unpacked) c.Whole = false;
    info.StreamSizes.push_back(unpacked - sum);
    info.StreamFolders.push_back(static_cast<uint32_t>(f));
  }
  if (id == Size) id = c.Byte();
  for (; c.Whole && id != End; id = c.Byte()) {
    if (id == Crc) {
      uint64_t unknown = 0;
      for (size_t f = 0; f < info.Folders.size(); ++f) {
        const uint64_t streams = info.StreamsPerFolder[f];
        if (streams != 1 || !info.FolderCrcs[f]) unknown += streams;
      }
      SkipDigests(c, unknown);
    } else {
      SkipProperty(c);
    }
  }
}

void ReadStreamsInfo(Cursor& c, StreamsInfo& info) {
  uint8_t id = c.Byte();
  if (id == PackInfo) {
    ReadPackInfo(c, info);
    id = c.Byte();
  }
  if (id == UnpackInfo) {
    ReadUnpackInfo(c, info);
    id = c.Byte();
  }
  info.StreamsPerFolder.assign(info.Folders.size(), 1);
  if (id == SubStreamsInfo) {
    ReadSubStreams(c, info);
    id = c.Byte();
  } else {
    for (size_t f = 0; f < info.Folders.size(); ++f) {
      info.StreamSizes.push_back(FolderUnpacked(info.Folders[f]));
      info.StreamFolders.push_back(static_cast<uint32_t>(f));
    }
  }
  if (id != End) c.Whole = false;
}

bool HasCoder(const FolderCoders& folder, uint64_t id) {
  return std::any_of(folder.Coders.begin(), folder.Coders.end(), [id](const Coder& coder) { return coder.Id == id; });
}

// The method column: the compressor, then '+' and the first filter (or the
// encryption), cut to the five places; "?" for a coder not known here.
Text<5> MethodText(const FolderCoders& folder) {
  std::string_view compressor;
  std::string_view filter;
  for (const Coder& coder : folder.Coders) {
    for (const CoderName& known : Compressors)
      if (known.Id == coder.Id && compressor.empty()) compressor = known.Name;
    for (const CoderName& known : Filters)
      if (known.Id == coder.Id && filter.empty()) filter = known.Name;
  }
  Text<16> text(compressor.empty() ? "?" : compressor);
  if (!filter.empty()) {
    text.append('+');
    text.append(filter);
  }
  Text<5> method("     ");
  for (int i = 0; i < 5 && i < text.length(); ++i) method.room[i] = text.room[i];
  return method;
}

bool ReadBytes(int handle, int64_t offset, std::span<uint8_t> into) {
  SeekFile(handle, offset);
  size_t done = 0;
  while (done < into.size()) {
    const size_t chunk = std::min<size_t>(into.size() - done, 1 << 20);
    const int32_t got = ReadFile(handle, into.data() + done, static_cast<int32_t>(chunk));
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The packed directory behind an encoded header, unpacked in place of it.
SevenZipDirectoryRead UnpackDirectory(int handle, int64_t base, Cursor& c, std::vector<uint8_t>& header) {
  StreamsInfo info;
  ReadStreamsInfo(c, info);
  if (!c.Whole || info.Folders.empty() || info.PackSizes.empty()) return SevenZipDirectoryRead::Damaged;
  const FolderCoders& folder = info.Folders[0];
  if (HasCoder(folder, AesId)) return SevenZipDirectoryRead::Encrypted;
  const uint64_t unpacked = FolderUnpacked(folder);
  const uint64_t packed = info.PackSizes[0];
  if (folder.Coders.size() != 1 || unpacked > LargestDirectory || packed > LargestDirectory ||
      info.PackPosition > static_cast<uint64_t>(INT64_MAX - base)) {
    return SevenZipDirectoryRead::Damaged;
  }
  std::vector<uint8_t> packedBytes(packed);
  if (!ReadBytes(handle, base + static_cast<int64_t>(info.PackPosition), packedBytes))
    return SevenZipDirectoryRead::Damaged;
  std::vector<uint8_t> out(unpacked);
  const Coder& coder = folder.Coders[0];
  bool whole = false;
  if (coder.Id == CopyId) {
    whole = packed >= unpacked;
    std::copy_n(packedBytes.begin(), whole ? unpacked : 0, out.begin());
  } else if (coder.Id == LzmaId || coder.Id == Lzma2Id) {
    whole = UnpackLzma(coder.Id == LzmaId ? LzmaCoder::Lzma : LzmaCoder::Lzma2, coder.Properties, packedBytes, out);
  }
  if (!whole) return SevenZipDirectoryRead::Damaged;
  header = std::move(out);
  return SevenZipDirectoryRead::Read;
}

// A time or the attributes: which files have one, and where the values begin.
SevenZipFileValues ReadFileValues(Cursor& c, uint64_t files, int width) {
  SevenZipFileValues values;
  values.Width = width;
  const bool all = c.Byte() != 0;
  if (!all) values.DefinedBits = c.Bits(files);
  if (c.Byte() != 0) return {};  // kept elsewhere: no 7-Zip writes them
  values.Next = static_cast<int64_t>(c.At);
  const uint64_t stored = all ? files : OnesIn(c.Bytes, values.DefinedBits, files);
  if (stored * static_cast<uint64_t>(width) > c.Left()) c.Whole = false;
  return values;
}

void ReadFilesInfo(Cursor& c, SevenZipWalk& walk) {
  walk.Files = c.Count();
  uint64_t emptyStreams = 0;
  uint64_t emptyFileBytes = 0;
  uint64_t antiBytes = 0;
  for (uint64_t id = c.Number(); c.Whole && id != End; id = c.Number()) {
    const uint64_t size = c.Number();
    if (size > c.Left()) {
      c.Whole = false;
      break;
    }
    Cursor property{c.Bytes.first(c.At + size), c.At};
    switch (id) {
      case EmptyStream:
        walk.EmptyStreamBits = property.Bits(walk.Files);
        emptyStreams = property.Whole ? OnesIn(c.Bytes, walk.EmptyStreamBits, walk.Files) : 0;
        break;
      case EmptyFile:
        walk.EmptyFileBits = static_cast<int64_t>(property.At);
        emptyFileBytes = size;
        break;
      case Anti:
        walk.AntiBits = static_cast<int64_t>(property.At);
        antiBytes = size;
        break;
      case Name:
        if (property.Byte() == 0) {
          walk.NextName = static_cast<int64_t>(property.At);
          walk.NamesEnd = static_cast<int64_t>(c.At + size);
        }
        break;
      case ModificationTime: walk.Modified = ReadFileValues(property, walk.Files, 8); break;
      case WinAttributes: walk.Attributes = ReadFileValues(property, walk.Files, 4); break;
      default: break;
    }
    if (!property.Whole) c.Whole = false;
    c.Skip(size);
  }
  const uint64_t emptyBytes = (emptyStreams + 7) / 8;
  if ((walk.EmptyFileBits >= 0 && emptyFileBytes < emptyBytes) || (walk.AntiBits >= 0 && antiBytes < emptyBytes) ||
      walk.Files - emptyStreams != walk.StreamSizes.size()) {
    c.Whole = false;
  }
}

// base: where the packed streams' positions count from.
void TakeStreams(StreamsInfo& info, int64_t base, SevenZipWalk& walk) {
  walk.Folders.assign(info.Folders.size(), {});
  uint64_t pack = 0;
  uint64_t stream = 0;
  // The packed streams lie one after the other from the pack position on.
  uint64_t packedAt = info.PackPosition;
  for (size_t f = 0; f < info.Folders.size(); ++f) {
    SevenZipFolder& folder = walk.Folders[f];
    const FolderCoders& coders = info.Folders[f];
    const uint64_t folderAt = packedAt;
    for (uint64_t i = 0; i < coders.PackedIns && pack < info.PackSizes.size(); ++i) {
      folder.Packed += info.PackSizes[pack];
      packedAt += info.PackSizes[pack++];
    }
    if (coders.Coders.size() == 1 && coders.PackedIns == 1 && folderAt <= static_cast<uint64_t>(INT64_MAX - base)) {
      folder.DataAt = base + static_cast<int64_t>(folderAt);
      folder.Copy = coders.Coders[0].Id == CopyId;
      folder.Lzma2 = coders.Coders[0].Id == Lzma2Id;
      const std::span<const uint8_t> properties = coders.Coders[0].Properties;
      folder.Lzma = coders.Coders[0].Id == LzmaId && properties.size() == sizeof folder.LzmaProperties;
      if (folder.Lzma) std::copy(properties.begin(), properties.end(), folder.LzmaProperties);
    }
    folder.Encrypted = HasCoder(coders, AesId);
    folder.Unpacked = FolderUnpacked(info.Folders[f]);
    folder.FirstStream = stream;
    folder.Streams = info.StreamsPerFolder[f];
    folder.Method = MethodText(info.Folders[f]);
    stream += folder.Streams;
  }
  walk.StreamSizes = std::move(info.StreamSizes);
  walk.StreamFolders = std::move(info.StreamFolders);
}

bool ReadHeader(Cursor& c, int64_t base, SevenZipWalk& walk) {
  uint8_t id = c.Byte();
  if (id == ArchiveProperties) {
    for (uint8_t type = c.Byte(); c.Whole && type != End; type = c.Byte()) SkipProperty(c);
    id = c.Byte();
  }
  if (id == AdditionalStreamsInfo) {
    StreamsInfo additional;
    ReadStreamsInfo(c, additional);
    id = c.Byte();
  }
  if (id == MainStreamsInfo) {
    StreamsInfo info;
    ReadStreamsInfo(c, info);
    TakeStreams(info, base, walk);
    id = c.Byte();
  }
  if (id == FilesInfo) {
    ReadFilesInfo(c, walk);
    id = c.Byte();
  } else if (!walk.StreamSizes.empty()) {
    c.Whole = false;  // data of files that have no entries
  }
  return c.Whole && id == End;
}

}  // namespace
}  // namespace sevenzip

bool Is7zSignature(const uint8_t* buffer, int bytesRead) {
  if (bytesRead < sevenzip::StartHeaderSize) return false;
  return std::equal(sevenzip::Signature.begin(), sevenzip::Signature.end(), buffer);
}

SevenZipDirectoryRead ReadSevenZipDirectory(int handle, int64_t start, SevenZipWalk& walk) {
  using namespace sevenzip;
  walk = SevenZipWalk{};
  walk.Read = true;
  uint8_t startHeader[StartHeaderSize] = {};
  if (!ReadBytes(handle, start, startHeader) || !Is7zSignature(startHeader, StartHeaderSize) ||
      Crc32(std::span(startHeader + NextOffsetOffset, StartHeaderSize - NextOffsetOffset)) !=
          LoadU32LE(startHeader, StartHeaderSize, StartCrcOffset)) {
    return SevenZipDirectoryRead::Damaged;
  }
  const uint64_t nextOffset = LoadU64LE(startHeader, StartHeaderSize, NextOffsetOffset);
  const uint64_t nextSize = LoadU64LE(startHeader, StartHeaderSize, NextSizeOffset);
  if (nextSize == 0) return SevenZipDirectoryRead::Read;  // an empty archive
  const int64_t base = start + StartHeaderSize;
  const int64_t size = FileSize(handle);
  if (nextSize > LargestDirectory || nextOffset > static_cast<uint64_t>(size) ||
      base + static_cast<int64_t>(nextOffset) + static_cast<int64_t>(nextSize) > size) {
    return SevenZipDirectoryRead::Damaged;
  }
  std::vector<uint8_t> header(nextSize);
  if (!ReadBytes(handle, base + static_cast<int64_t>(nextOffset), header) ||
      Crc32(header) != LoadU32LE(startHeader, StartHeaderSize, NextCrcOffset)) {
    return SevenZipDirectoryRead::Damaged;
  }
  for (int round = 0;; ++round) {
    Cursor c{header};
    const uint8_t id = c.Byte();
    if (id == Header) {
      walk.Header = std::move(header);
      Cursor fields{walk.Header, 1};
      return ReadHeader(fields, base, walk) ? SevenZipDirectoryRead::Read : SevenZipDirectoryRead::Damaged;
    }
    if (id != EncodedHeader || round == MostEncodings) return SevenZipDirectoryRead::Damaged;
    std::vector<uint8_t> unpacked;
    const SevenZipDirectoryRead read = UnpackDirectory(handle, base, c, unpacked);
    if (read != SevenZipDirectoryRead::Read) return read;
    header = std::move(unpacked);
  }
}
