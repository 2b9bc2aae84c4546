// The Microsoft Cabinet reader. Every name, size, date and attribute lies
// in the header area at the cabinet's start: the cabinet header, one record
// per folder (a run of compressed data), then one record per file. The
// walk goes through the file records; the folders give the method and the
// packed size, and no data block is read.
//
// Cabinet header, CFHEADER (all fields little-endian):
//
//   offset  size  field
//   +-----+-----+----------------------------------------------+
//   |   0 |   4 | signature "MSCF"                             |
//   |   8 |   4 | cbCabinet, the cabinet's size in bytes       |
//   |  16 |   4 | coffFiles, the first CFFILE                  |
//   |  24 |   1 | versionMinor (3)                             |
//   |  25 |   1 | versionMajor (1): no other is a cabinet      |
//   |  26 |   2 | cFolders                                     |
//   |  28 |   2 | cFiles                                       |
//   |  30 |   2 | flags: 0x0001 a previous cabinet, 0x0002 a   |
//   |     |     | next one, 0x0004 reserve fields present      |
//   |  36 |   2 | cbCFHeader  } only with 0x0004: the reserve  |
//   |  38 |   1 | cbCFFolder  } behind the header, behind each |
//   |  39 |   1 | cbCFData    } CFFOLDER and each CFDATA header |
//   +-----+-----+----------------------------------------------+
//   then cbCFHeader reserved bytes; with 0x0001 the previous cabinet's
//   name and disk, with 0x0002 the next one's, each ended by a zero byte;
//   then the CFFOLDER records. Offsets count from the cabinet's start.
//
// Folder record, CFFOLDER, cbCFFolder reserved bytes behind each:
//
//   +-----+-----+----------------------------------------------+
//   |   0 |   4 | coffCabStart, the folder's first CFDATA      |
//   |   4 |   2 | cCFData, its data blocks in this cabinet     |
//   |   6 |   2 | typeCompress, low 4 bits: 0 stored, 1 MSZIP, |
//   |     |     | 2 Quantum, 3 LZX                             |
//   +-----+-----+----------------------------------------------+
//
// File record, CFFILE:
//
//   +-----+-----+----------------------------------------------+
//   |   0 |   4 | cbFile, the unpacked size                    |
//   |   4 |   4 | uoffFolderStart, where its bytes begin in    |
//   |     |     | the folder's unpacked data                   |
//   |   8 |   2 | iFolder; 0xFFFD continued from the previous  |
//   |     |     | cabinet (this one's first folder), 0xFFFE    |
//   |     |     | continued into the next (its last), 0xFFFF   |
//   |     |     | both                                         |
//   |  10 |   2 | date, DOS format                             |
//   |  12 |   2 | time, DOS format                             |
//   |  14 |   2 | attribs: 0x80 the name is UTF-8              |
//   |  16 |   n | szName, ended by a zero byte                 |
//   +-----+-----+----------------------------------------------+
//
// The packed size of a folder is not recorded: it is the span of its data
// blocks, up to the next folder's or to the cabinet's end, less their block
// headers. As the folder is compressed as one, its first file carries that
// size and the others 0, so the totals add up to the cabinet's packed data.
// Each cabinet of a set lists its own file records, a file continued from
// or into another cabinet included.
//
// Data block, CFDATA, at the folder's coffCabStart and behind one another,
// each up to 32 KiB unpacked:
//
//   +-----+-----+----------------------------------------------+
//   |   0 |   4 | csum                                         |
//   |   4 |   2 | cbData, the packed bytes behind the header   |
//   |   6 |   2 | cbUncomp, the unpacked bytes                 |
//   +-----+-----+----------------------------------------------+
//   then cbCFData reserved bytes and the data. A file of a stored folder
//   whose bytes lie within one block is one run of the cabinet (an archive
//   in it is read in place); its bytes are found only for such a file.

#include <cstring>
#include <string_view>

#include "archive/archive_kinds.h"
#include "run/byte_load.h"
#include "archive/cab_walk.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "archive/kind_marks.h"
#include "archive/method_text.h"
#include "archive/nested_containers.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "run/text.h"

namespace cab {
namespace {

constexpr std::string_view Signature = "MSCF";
constexpr int SignatureLength = 4;
constexpr int CabinetSizeOffset = 8;
constexpr int FilesOffsetOffset = 16;
constexpr int MajorVersionOffset = 25;
constexpr uint8_t MajorVersion = 1;
constexpr int FolderCountOffset = 26;
constexpr int FileCountOffset = 28;
constexpr int FlagsOffset = 30;
constexpr int FixedHeaderSize = 36;
constexpr int HeaderReserveOffset = 36;
constexpr int FolderReserveOffset = 38;
constexpr int DataReserveOffset = 39;
constexpr int ReserveFieldsSize = 4;

constexpr uint16_t PreviousCabinet = 0x0001;
constexpr uint16_t NextCabinet = 0x0002;
constexpr uint16_t ReservePresent = 0x0004;

constexpr int FolderStartOffset = 0;
constexpr int FolderBlocksOffset = 4;
constexpr int FolderTypeOffset = 6;
constexpr int FolderFixedSize = 8;
constexpr uint16_t TypeMask = 0x000F;
constexpr uint16_t StoredType = 0;

constexpr int DataPackedOffset = 4;
constexpr int DataUnpackedOffset = 6;
constexpr int DataFixedSize = 8;

constexpr int FileSizeOffset = 0;
constexpr int FileFolderStartOffset = 4;
constexpr int FileFolderOffset = 8;
constexpr int FileDateOffset = 10;
constexpr int FileTimeOffset = 12;
constexpr int FileAttribsOffset = 14;
constexpr int FileNameOffset = 16;
constexpr uint16_t NameIsUtf8 = 0x0080;
constexpr uint16_t ContinuedFromPrevious = 0xFFFD;
constexpr uint16_t ContinuedToNext = 0xFFFE;
constexpr uint16_t ContinuedBothWays = 0xFFFF;

// A name and the disk's name of a neighbour cabinet, each up to 255
// characters and their zero byte.
constexpr int NeighbourNamesRoom = 4 * 256;
// The longest file record: a name of 255 characters and its zero byte.
constexpr int LongestFileRecord = FileNameOffset + 256;

Text<5> MethodText(uint16_t type) {
  switch (type & TypeMask) {
    case 0: return Text<5>("Store");
    case 1: return Text<5>("MSZIP");
    case 2: return Text<5>("Quant");
    case 3: return Text<5>("LZX  ");
    default: return MethodNumberText("CAB", type & TypeMask);
  }
}

// The offset behind the zero-ended names at offset, count of them; nothing
// when a name runs past the bytes read.
std::optional<int> BehindNames(const uint8_t* bytes, int bytesRead, int offset, int count) {
  for (int name = 0; name < count; ++name) {
    while (offset < bytesRead && bytes[offset] != 0) ++offset;
    if (offset >= bytesRead) return std::nullopt;
    ++offset;
  }
  return offset;
}

// The folder a file record names, or nothing for an index beyond the folders.
std::optional<int> FolderOf(uint16_t index, uint16_t folderCount) {
  if (folderCount == 0) return std::nullopt;
  if (index == ContinuedFromPrevious || index == ContinuedBothWays) return 0;
  if (index == ContinuedToNext) return folderCount - 1;
  if (index >= folderCount) return std::nullopt;
  return index;
}

// The method and packed size of a folder, from its record and the start of
// the one behind it.
void TakeFolder(CabinetWalk& cabinet, int handle, int folder) {
  uint8_t record[FolderFixedSize + 255 + FolderFixedSize] = {};
  const int64_t at = cabinet.Folders + int64_t{folder} * cabinet.FolderSize;
  const int size = cabinet.FolderSize + (folder + 1 < cabinet.FolderCount ? FolderFixedSize : 0);
  int got = size;
  if (const uint8_t* held = HeldBytesAt(handle, at, size)) {
    std::memcpy(record, held, static_cast<size_t>(size));
  } else {
    got = ReadFile(handle, record, size);
  }
  const int64_t start = cabinet.Start + LoadU32LE(record, got, FolderStartOffset);
  int64_t end = cabinet.End;
  if (folder + 1 < cabinet.FolderCount) {
    const int64_t next = cabinet.Start + LoadU32LE(record, got, cabinet.FolderSize + FolderStartOffset);
    if (next > start && next < end) end = next;
  }
  const int64_t blockHeaders = int64_t{LoadU16LE(record, got, FolderBlocksOffset)} * cabinet.DataHeaderSize;
  const int64_t packed = end - start - blockHeaders;
  cabinet.CachedFolder = folder;
  cabinet.Method = MethodText(LoadU16LE(record, got, FolderTypeOffset));
  cabinet.FolderStored = (LoadU16LE(record, got, FolderTypeOffset) & TypeMask) == StoredType;
  cabinet.FolderStart = start;
  cabinet.FolderBlocks = LoadU16LE(record, got, FolderBlocksOffset);
  cabinet.FolderPacked = packed > 0 ? static_cast<uint64_t>(packed) : 0;
}

// Where the bytes of a file of the cached stored folder lie in the cabinet,
// from its offset in the folder's data and its size: found only where one
// data block holds them all; -1 where they are in pieces, or past the blocks.
int64_t StoredDataAt(const CabinetWalk& cabinet, int handle, uint64_t inFolder, uint64_t size) {
  int64_t block = cabinet.FolderStart;
  uint64_t blockStart = 0;  // the block's first byte in the folder's data
  for (int left = cabinet.FolderBlocks; left > 0 && block < cabinet.End; --left) {
    uint8_t header[DataFixedSize] = {};
    SeekFile(handle, block);
    const int got = ReadFile(handle, header, DataFixedSize);
    const uint16_t packed = LoadU16LE(header, got, DataPackedOffset);
    const uint16_t unpacked = LoadU16LE(header, got, DataUnpackedOffset);
    if (got < DataFixedSize || packed != unpacked) return -1;
    if (inFolder < blockStart + unpacked) {
      if (inFolder + size > blockStart + unpacked) return -1;
      return block + cabinet.DataHeaderSize + static_cast<int64_t>(inFolder - blockStart);
    }
    block += cabinet.DataHeaderSize + packed;
    blockStart += unpacked;
  }
  return -1;
}

}  // namespace
}  // namespace cab

bool IsCabinetHeader(const uint8_t* buffer, int bytesRead) {
  return BytesAt(buffer, bytesRead, 0, cab::SignatureLength) == cab::Signature;
}

namespace {

std::optional<int64_t> CabFirstEntry(ArchiveWalk& walk) {
  uint8_t header[cab::FixedHeaderSize + cab::ReserveFieldsSize] = {};
  SeekFile(walk.Handle, walk.Start);
  const int got = ReadFile(walk.Handle, header, static_cast<int>(sizeof header));
  if (got < cab::FixedHeaderSize || !IsCabinetHeader(header, got) ||
      LoadU8(header, got, cab::MajorVersionOffset) != cab::MajorVersion) {
    return std::nullopt;
  }
  const uint16_t flags = LoadU16LE(header, got, cab::FlagsOffset);
  CabinetWalk& cabinet = KindStateOf<CabinetWalk>(walk);
  cabinet.Start = walk.Start;
  // As stated, whatever the file holds: a cut cabinet lists what its
  // header area gives, as the whole one does.
  cabinet.End = NextHeaderOffset(walk.Start, LoadU32LE(header, got, cab::CabinetSizeOffset), 0);
  cabinet.FolderCount = LoadU16LE(header, got, cab::FolderCountOffset);
  cabinet.FilesLeft = LoadU16LE(header, got, cab::FileCountOffset);
  int64_t behindHeader = walk.Start + cab::FixedHeaderSize;
  if ((flags & cab::ReservePresent) != 0) {
    if (got < cab::FixedHeaderSize + cab::ReserveFieldsSize) return std::nullopt;
    behindHeader += cab::ReserveFieldsSize + LoadU16LE(header, got, cab::HeaderReserveOffset);
    cabinet.FolderSize += LoadU8(header, got, cab::FolderReserveOffset);
    cabinet.DataHeaderSize += LoadU8(header, got, cab::DataReserveOffset);
  }
  // The folders follow the names of the neighbour cabinets of a set.
  const int names = ((flags & cab::PreviousCabinet) != 0 ? 2 : 0) + ((flags & cab::NextCabinet) != 0 ? 2 : 0);
  if (names > 0) {
    uint8_t neighbours[cab::NeighbourNamesRoom] = {};
    SeekFile(walk.Handle, behindHeader);
    const int read = ReadFile(walk.Handle, neighbours, static_cast<int>(sizeof neighbours));
    const std::optional<int> behind = cab::BehindNames(neighbours, read, 0, names);
    if (!behind) return std::nullopt;
    behindHeader += *behind;
  }
  cabinet.Folders = behindHeader;
  return NextHeaderOffset(walk.Start, LoadU32LE(header, got, cab::FilesOffsetOffset), 0);
}

// The file records end with the count the header gives.
bool CabShortReadEnds(const ArchiveWalk& walk, const uint8_t*, int) {
  return KindStateOf<CabinetWalk>(walk).FilesLeft == 0;
}

HeaderResult ReadCabHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry) {
  CabinetWalk& cabinet = KindStateOf<CabinetWalk>(walk);
  if (cabinet.FilesLeft == 0) return HeaderResult::End;
  // A name longer than the header buffer holds is read again whole.
  uint8_t longer[cab::LongestFileRecord];
  const uint8_t* record = buffer;
  int recordRead = bytesRead;
  std::optional<int> behindName = cab::BehindNames(record, recordRead, cab::FileNameOffset, 1);
  if (!behindName && bytesRead == HeaderBufferSize) {
    SeekFile(walk.Handle, position);
    recordRead = ReadFile(walk.Handle, longer, cab::LongestFileRecord);
    record = longer;
    behindName = cab::BehindNames(record, recordRead, cab::FileNameOffset, 1);
  }
  const uint16_t folderIndex = LoadU16LE(record, recordRead, cab::FileFolderOffset);
  const std::optional<int> folder = cab::FolderOf(folderIndex, cabinet.FolderCount);
  if (!behindName || !folder) return HeaderResult::Damaged;
  --cabinet.FilesLeft;
  entry.Next = NextHeaderOffset(position, *behindName, 0);
  entry.Name.assign(BytesAt(record, recordRead, cab::FileNameOffset, *behindName - cab::FileNameOffset - 1));
  entry.Utf8Name = (LoadU16LE(record, recordRead, cab::FileAttribsOffset) & cab::NameIsUtf8) != 0;
  entry.Unpacked = LoadU32LE(record, recordRead, cab::FileSizeOffset);
  entry.Time = DateAndTime(record, recordRead, cab::FileDateOffset, cab::FileTimeOffset);
  if (*folder != cabinet.CachedFolder) cab::TakeFolder(cabinet, walk.Handle, *folder);
  entry.Method = cabinet.Method;
  entry.Stored = cabinet.FolderStored;
  entry.Split = folderIndex >= cab::ContinuedFromPrevious;
  // The blocks are read only for a stored archive that is to be searched.
  if (entry.Stored && !entry.Split && EnterNestedContainers() && !ContainerType(entry.Name.view()).empty()) {
    const int64_t at = cab::StoredDataAt(cabinet, walk.Handle,
                                         LoadU32LE(record, recordRead, cab::FileFolderStartOffset), entry.Unpacked);
    if (at >= 0) entry.DataAt = at;
    entry.DataSize = SignedSize(entry.Unpacked);
  }
  // Folders follow one another; one met again out of order adds nothing.
  if (*folder > cabinet.HighestFolderGiven) {
    entry.Packed = cabinet.FolderPacked;
    cabinet.HighestFolderGiven = *folder;
  }
  return HeaderResult::Entry;
}

}  // namespace

// The row of the table of kinds (archive/archive_kinds.cpp).
extern const ArchiveKind CabKind;
constinit const ArchiveKind CabKind{{"CAB"}, true, CabFirstEntry, ReadCabHeader, CabShortReadEnds, nullptr};
