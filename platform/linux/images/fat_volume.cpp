#include "platform/linux/images/fat_volume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/disk.h"
#include "run/byte_load.h"

namespace {

// The boot sector and its BIOS parameter block:
//
//   0  jump (EB xx or E9 xx xx)    3  OEM name[8]
//  11  bytes per sector (2)       13  sectors per cluster (1)
//  14  reserved sectors (2)       16  number of FATs (1)
//  17  root entries (2)           19  total sectors, 16-bit (2)
//  21  media descriptor (1)       22  sectors per FAT, 16-bit (2)
//  32  total sectors, 32-bit (4)
//  FAT32 only:
//  36  sectors per FAT, 32-bit (4)  40  flags (2): bit 7 set, the table of
//      bits 0-3 is the one in use, the others are not kept as copies
//  44  root cluster (4)
// 510  55 AA
constexpr size_t BootJump = 0;
constexpr size_t BytesPerSector = 11;
constexpr size_t SectorsPerCluster = 13;
constexpr size_t ReservedSectors = 14;
constexpr size_t FatCount = 16;
constexpr size_t RootEntries = 17;
constexpr size_t TotalSectors16 = 19;
constexpr size_t Media = 21;
constexpr size_t FatSectors16 = 22;
constexpr size_t TotalSectors32 = 32;
constexpr size_t FatSectors32 = 36;
constexpr size_t ExtendedFlags32 = 40;
constexpr uint16_t OnlyActiveFat = 0x80;
constexpr uint16_t ActiveFatMask = 0x0F;
constexpr size_t RootCluster32 = 44;
constexpr size_t SignatureOffset = 510;

// The master boot record: four partition entries of 16 bytes at 446, each
// with its type at 4 and its first sector (of 512 bytes) at 8. An extended
// partition holds a chain of extended boot records laid out alike: the
// first entry is one logical partition, its start counted from that
// record; the second links the next record, its start counted from the
// extended partition's.
constexpr size_t PartitionTable = 446;
constexpr size_t PartitionEntrySize = 16;
constexpr size_t PartitionType = 4;
constexpr size_t PartitionStart = 8;
constexpr size_t PrimaryPartitions = 4;
constexpr uint64_t MbrSectorSize = 512;
// Drive letters D to Z: DOS gave no more logical drives a letter.
constexpr int MostLogicalDrives = 23;

// A directory entry of 32 bytes:
//
//   0  name[8]   8  extension[3]   11  attributes
//  20  first cluster, high word (FAT32)
//  22  time   24  date   26  first cluster, low word   28  size
constexpr size_t EntrySize = 32;
constexpr size_t EntryAttr = 11;
constexpr size_t EntryClusterHigh = 20;
constexpr size_t EntryTime = 22;
constexpr size_t EntryDate = 24;
constexpr size_t EntryClusterLow = 26;
constexpr size_t EntrySize32 = 28;
constexpr uint8_t DeletedMark = 0xE5;
constexpr uint8_t KanjiE5Mark = 0x05;
// A long-name entry carries read-only, hidden, system and volume at once.
constexpr uint8_t LongNameAttr = AttrReadOnly | AttrHidden | AttrSystem | AttrVolume;

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool IsExtendedPartitionType(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

bool IsFatPartitionType(uint8_t type) {
  switch (type) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:  // FAT12, FAT16, FAT32, LBA forms
    case 0x11:
    case 0x14:
    case 0x16:
    case 0x1B:
    case 0x1C:
    case 0x1E:  // the same, hidden
      return true;
    default: return false;
  }
}

bool ReadWhole(const ImageReader& reader, uint8_t* buffer, size_t count, uint64_t offset, size_t& got, int& error) {
  const int64_t n = ReadImageBytes(reader, offset, buffer, count);
  got = n < 0 ? 0 : static_cast<size_t>(n);
  if (n >= 0) return true;
  error = errno;
  return false;
}

std::optional<FatVolume> VolumeAt(const ImageReader& reader, uint64_t base) {
  uint8_t sector[512];
  size_t got = 0;
  int error = 0;
  if (!ReadWhole(reader, sector, sizeof sector, base, got, error)) return std::nullopt;
  return FatVolumeOf(sector, got, base);
}

// The value of a table entry; a read error as errno in error.
std::optional<uint32_t> TableEntry(FatTable& table, uint32_t cluster, int& error) {
  const FatVolume& v = table.volume;
  const uint64_t at = v.bits == 12 ? cluster + cluster / 2 : uint64_t{cluster} * static_cast<uint64_t>(v.bits / 8);
  uint8_t bytes[4] = {};
  const size_t width = v.bits == 32 ? 4 : 2;
  for (size_t k = 0; k < width; ++k) {
    const uint64_t byte = at + k;
    if (byte >= v.fatBytes) return 0;  // beyond the table: free, which ends a chain
    const uint64_t index = byte / FatTable::PageSize;
    FatTable::Page& page = table.pages[index % FatTable::PageCount];
    if (page.index != index) {
      const uint64_t start = index * FatTable::PageSize;
      size_t got = 0;
      if (!ReadWhole(table.reader, page.bytes, FatTable::PageSize, v.fatOffset + start, got, error))
        return std::nullopt;
      std::memset(page.bytes + got, 0, FatTable::PageSize - got);
      page.index = index;
    }
    bytes[k] = page.bytes[byte % FatTable::PageSize];
  }
  if (v.bits == 12) {
    const uint32_t pair = LoadU16LE(bytes, 2, 0);
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
  }
  if (v.bits == 16) return LoadU16LE(bytes, 2, 0);
  return LoadU32LE(bytes, 4, 0) & 0x0FFFFFFF;
}

// How many clusters, from cluster 2 on, have a table entry that begins in
// the image file (beyond it the table reads as 0, free); at most every
// cluster of the volume.
uint32_t TrackedClusters(const FatTable& table) {
  const FatVolume& v = table.volume;
  uint64_t size = 0;
  if (!ImageBytesSize(table.reader, size)) return v.clusterCount;
  const uint64_t inImage = size > v.fatOffset ? std::min(size - v.fatOffset, v.fatBytes) : 0;
  const uint64_t clusters = inImage * 8 / static_cast<uint64_t>(v.bits) + 2;
  return clusters < v.clusterCount ? static_cast<uint32_t>(clusters) : v.clusterCount;
}

bool ClusterExists(const FatVolume& v, uint32_t cluster) { return cluster >= 2 && cluster - 2 < v.clusterCount; }

// The stored name as DOS showed it: base and extension without their blank
// padding, joined by a dot when there is an extension. Empty for a name DOS
// could not have written and no path could name: no base, or a byte below
// 0x20, a dot, a path separator or a wildcard in it.
Text<12> StoredName(const uint8_t* entry) {
  Text<12> name;
  const auto field = [&](size_t from, size_t width) {
    size_t end = from + width;
    while (end > from && entry[end - 1] == ' ') --end;
    for (size_t k = from; k < end; ++k) {
      uint8_t c = entry[k];
      if (k == 0 && c == KanjiE5Mark) c = DeletedMark;
      if (c < 0x20 || c == '.' || c == '\\' || c == '/' || c == '*' || c == '?') return false;
      name.append(static_cast<char>(c));
    }
    return true;
  };
  if (!field(0, 8) || name.empty()) return {};
  const uint8_t baseLength = name.count;
  if (!field(8, 3)) return {};
  if (name.count > baseLength) {
    const std::string extension(name.room + baseLength, name.count - baseLength);
    name.count = baseLength;
    name.append('.');
    name.append(extension);
  }
  return name;
}

}  // namespace

std::optional<FatVolume> FatVolumeOf(const uint8_t* s, size_t size, uint64_t base) {
  if (size < 512) return std::nullopt;
  const ByteView boot{s, size};
  const uint8_t jump = boot.U8(BootJump);
  if (jump != 0xEB && jump != 0xE9) return std::nullopt;
  const uint32_t bps = boot.U16(BytesPerSector);
  const uint32_t spc = boot.U8(SectorsPerCluster);
  const uint32_t reserved = boot.U16(ReservedSectors);
  const uint32_t fats = boot.U8(FatCount);
  const uint32_t rootEntries = boot.U16(RootEntries);
  const uint8_t media = boot.U8(Media);
  const uint32_t total16 = boot.U16(TotalSectors16);
  const uint32_t total = total16 != 0 ? total16 : boot.U32(TotalSectors32);
  const uint32_t fat16 = boot.U16(FatSectors16);
  const uint32_t fatSectors = fat16 != 0 ? fat16 : boot.U32(FatSectors32);
  if (!PowerOfTwo(bps) || bps < 128 || bps > 4096) return std::nullopt;
  if (!PowerOfTwo(spc) || spc > 128) return std::nullopt;
  if (reserved == 0 || fats == 0 || total == 0 || fatSectors == 0) return std::nullopt;
  if (media != 0xF0 && media < 0xF8) return std::nullopt;

  FatVolume v;
  v.base = base;
  v.bytesPerSector = bps;
  v.clusterBytes = bps * spc;
  const uint64_t rootSectors = (uint64_t{rootEntries} * EntrySize + bps - 1) / bps;
  const uint64_t systemSectors = reserved + uint64_t{fats} * fatSectors + rootSectors;
  if (systemSectors >= total) return std::nullopt;
  const uint64_t clusters = (total - systemSectors) / spc;
  if (clusters == 0) return std::nullopt;
  v.bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
  if (v.bits == 32) {
    if (rootEntries != 0 || fat16 != 0) return std::nullopt;
    v.rootCluster = boot.U32(RootCluster32) & 0x0FFFFFFF;
  } else if (rootEntries == 0) {
    return std::nullopt;
  }
  v.fatBytes = uint64_t{fatSectors} * bps;
  const uint64_t firstFat = base + uint64_t{reserved} * bps;
  v.fatOffset = firstFat;
  const uint16_t flags = v.bits == 32 ? boot.U16(ExtendedFlags32) : 0;
  if ((flags & OnlyActiveFat) != 0 && (flags & ActiveFatMask) < fats)
    v.fatOffset += (flags & ActiveFatMask) * v.fatBytes;
  v.rootOffset = firstFat + uint64_t{fats} * v.fatBytes;
  v.rootBytes = uint64_t{rootEntries} * EntrySize;
  v.dataOffset = base + systemSectors * bps;
  // A table too small for every cluster: the clusters it cannot name do not
  // exist.
  const uint64_t named = v.fatBytes * 8 / static_cast<uint64_t>(v.bits);
  const uint64_t usable = named > 2 ? named - 2 : 0;
  v.clusterCount = static_cast<uint32_t>(clusters < usable ? clusters : usable);
  // FAT32 numbers its clusters up to 0x0FFFFFF6; the values above are the
  // bad mark and the end marks, whatever size the boot sector claims.
  constexpr uint32_t MostFat32Clusters = 0x0FFFFFF6 - 1;
  if (v.bits == 32 && v.clusterCount > MostFat32Clusters) v.clusterCount = MostFat32Clusters;
  if (v.clusterCount == 0) return std::nullopt;
  return v;
}

namespace {

struct PartitionEntry {
  uint8_t type = 0;
  uint32_t start = 0;  // in sectors of 512 bytes, from what the record counts from
};

PartitionEntry EntryOf(const uint8_t* sector, size_t got, size_t k) {
  const size_t entry = PartitionTable + k * PartitionEntrySize;
  return {sector[entry + PartitionType], LoadU32LE(sector, got, entry + PartitionStart)};
}

// A boot record (master or extended) at sector, when it bears the signature.
bool ReadBootRecord(const ImageReader& reader, uint64_t sector, uint8_t (&record)[MbrSectorSize], size_t& got) {
  int error = 0;
  got = 0;
  return ReadWhole(reader, record, sizeof record, sector * MbrSectorSize, got, error) && got == sizeof record &&
         record[SignatureOffset] == 0x55 && record[SignatureOffset + 1] == 0xAA;
}

// The logical FAT partitions of the extended partition at extended (its
// first sector), in the order of its chain. The chain is followed forward
// only, so a record that links back or to itself ends it.
void AddLogicalPartitions(const ImageReader& reader, uint64_t extended, std::vector<uint64_t>& sectors) {
  uint64_t at = extended;
  for (int n = 0; n < MostLogicalDrives; ++n) {
    uint8_t record[MbrSectorSize];
    size_t got = 0;
    if (!ReadBootRecord(reader, at, record, got)) return;
    const PartitionEntry logical = EntryOf(record, got, 0);
    if (IsFatPartitionType(logical.type) && logical.start != 0) sectors.push_back(at + logical.start);
    const PartitionEntry link = EntryOf(record, got, 1);
    if (!IsExtendedPartitionType(link.type) || link.start == 0 || extended + link.start <= at) return;
    at = extended + link.start;
  }
}

// The first sectors of the FAT partitions of the master boot record in
// sector, in the order DOS gave them drive letters: the first primary one,
// the logical ones of the extended partition, then the other primary ones.
std::vector<uint64_t> FatPartitionSectors(const ImageReader& reader, const uint8_t* sector, size_t got) {
  std::vector<uint64_t> primary;
  std::vector<uint64_t> inOrder;
  bool extendedRead = false;
  for (size_t k = 0; k < PrimaryPartitions; ++k) {
    const PartitionEntry entry = EntryOf(sector, got, k);
    if (entry.start == 0) continue;
    if (IsFatPartitionType(entry.type)) primary.push_back(entry.start);
    if (IsExtendedPartitionType(entry.type) && !extendedRead) {
      extendedRead = true;  // DOS reads one extended partition
      AddLogicalPartitions(reader, entry.start, inOrder);
    }
  }
  if (primary.empty()) return inOrder;
  inOrder.insert(inOrder.begin(), primary.front());
  inOrder.insert(inOrder.end(), primary.begin() + 1, primary.end());
  return inOrder;
}

}  // namespace

std::optional<FatVolume> FindFatVolume(const ImageReader& reader, int partition) {
  uint8_t sector[MbrSectorSize];
  size_t got = 0;
  int error = 0;
  if (!ReadWhole(reader, sector, sizeof sector, 0, got, error) || got < sizeof sector) return std::nullopt;
  if (std::optional<FatVolume> floppy = FatVolumeOf(sector, got, 0)) {
    if (partition <= 1) return floppy;
    return std::nullopt;
  }
  if (sector[SignatureOffset] != 0x55 || sector[SignatureOffset + 1] != 0xAA) return std::nullopt;
  if (partition > 0) {
    const std::vector<uint64_t> sectors = FatPartitionSectors(reader, sector, got);
    if (static_cast<size_t>(partition) > sectors.size()) return std::nullopt;
    return VolumeAt(reader, sectors[static_cast<size_t>(partition) - 1] * MbrSectorSize);
  }
  for (size_t k = 0; k < PrimaryPartitions; ++k) {
    const PartitionEntry entry = EntryOf(sector, got, k);
    if (!IsFatPartitionType(entry.type) || entry.start == 0) continue;
    if (std::optional<FatVolume> volume = VolumeAt(reader, uint64_t{entry.start} * MbrSectorSize)) return volume;
  }
  return std::nullopt;
}

int FatPartitionCount(const ImageReader& reader) {
  uint8_t sector[MbrSectorSize];
  size_t got = 0;
  int error = 0;
  if (!ReadWhole(reader, sector, sizeof sector, 0, got, error) || got < sizeof sector) return 0;
  if (FatVolumeOf(sector, got, 0)) return 1;
  if (sector[SignatureOffset] != 0x55 || sector[SignatureOffset + 1] != 0xAA) return 0;
  return static_cast<int>(FatPartitionSectors(reader, sector, got).size());
}

bool ClusterRuns(FatTable& table, uint32_t first, uint64_t maxBytes, std::vector<ImageRun>& runs, int& error) {
  runs.clear();
  const FatVolume& v = table.volume;
  if (table.visited.empty()) {
    table.trackedClusters = TrackedClusters(table);
    table.visited.resize(table.trackedClusters / 64 + 1);
  }
  const auto tracked = [&](uint32_t cluster) { return cluster - 2 < table.trackedClusters; };
  const auto bit = [&](uint32_t cluster) -> uint64_t& { return table.visited[(cluster - 2) / 64]; };
  const auto mask = [](uint32_t cluster) { return uint64_t{1} << ((cluster - 2) % 64); };
  std::vector<uint32_t> passed;
  bool read = true;
  uint32_t cluster = first;
  uint64_t total = 0;
  while (total < maxBytes && ClusterExists(v, cluster) && (!tracked(cluster) || (bit(cluster) & mask(cluster)) == 0)) {
    if (tracked(cluster)) {
      bit(cluster) |= mask(cluster);
      passed.push_back(cluster);
    }
    const uint64_t offset = v.dataOffset + uint64_t{cluster - 2} * v.clusterBytes;
    const uint64_t length = maxBytes - total < v.clusterBytes ? maxBytes - total : v.clusterBytes;
    if (!runs.empty() && runs.back().offset + runs.back().length == offset)
      runs.back().length += length;
    else
      runs.push_back({offset, length});
    total += length;
    if (total >= maxBytes) break;
    const std::optional<uint32_t> next = TableEntry(table, cluster, error);
    if (!next) {
      read = false;
      break;
    }
    cluster = *next;
  }
  for (uint32_t c : passed) bit(c) &= ~mask(c);
  return read;
}

void ParseFatDirectory(const uint8_t* bytes, size_t size, const FatVolume& volume, bool root,
                       std::vector<ImageEntry>& entries) {
  bool dot = false, dotDot = false;
  for (size_t at = 0; at + EntrySize <= size; at += EntrySize) {
    const uint8_t* e = bytes + at;
    if (e[0] == 0) break;
    if (e[0] == DeletedMark) continue;
    const uint8_t attr = e[EntryAttr];
    if ((attr & LongNameAttr) == LongNameAttr || (attr & AttrVolume) != 0) continue;
    ImageEntry entry;
    if (e[0] == '.') {
      // "." and ".." are the only names that begin with a dot.
      const bool isDot = std::memcmp(e, ".          ", 11) == 0;
      const bool isDotDot = std::memcmp(e, "..         ", 11) == 0;
      if (root || (!isDot && !isDotDot) || (isDot && dot) || (isDotDot && dotDot)) continue;
      (isDot ? dot : dotDot) = true;
      entry.Name = isDot ? "." : "..";
    } else {
      entry.Name = StoredName(e);
      if (entry.Name.empty()) continue;
    }
    entry.Attr = attr;
    const ByteView stored{e, EntrySize};
    entry.Time = uint32_t{stored.U16(EntryDate)} << 16 | stored.U16(EntryTime);
    entry.ByteSize = stored.U32(EntrySize32);
    entry.Start = stored.U16(EntryClusterLow);
    if (volume.bits == 32) entry.Start |= uint32_t{stored.U16(EntryClusterHigh)} << 16;
    entries.push_back(entry);
  }
}
