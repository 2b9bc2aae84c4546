#include "platform/linux/images/iso_volume.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/disk.h"
#include "platform/linux/base/dos_names.h"
#include "run/byte_load.h"
#include "platform/linux/base/interrupted_calls.h"
#include "run/packed_time.h"
#include "run/dot_names.h"

namespace {

// The primary volume descriptor, sector 16:
//
//   0  type (1)   1  "CD001"   80  volume space size, LE (4)
// 128  logical block size, LE (2)   156  root directory record (34)
constexpr size_t PvdSpaceSize = 80;
constexpr size_t PvdBlockSize = 128;
constexpr size_t PvdRootRecord = 156;

// A directory record (records never cross a sector; a length byte of 0
// pads the rest of a sector):
//
//   0  record length (1)       1  extended attribute record length (1)
//   2  extent, LE (4)         10  data length, LE (4)
//  18  recording time (7): years since 1900, month, day, hour, minute,
//      second, offset from GMT in quarter hours
//  25  file flags (1)         32  name length (1)   33  name
constexpr size_t RecordLength = 0;
constexpr size_t RecordAttrLength = 1;
constexpr size_t RecordExtent = 2;
constexpr size_t RecordDataLength = 10;
constexpr size_t RecordTime = 18;
constexpr size_t RecordFlags = 25;
constexpr size_t RecordNameLength = 32;
constexpr size_t RecordName = 33;
constexpr uint8_t FlagHidden = 0x01;
constexpr uint8_t FlagDirectory = 0x02;
constexpr uint8_t FlagAssociated = 0x04;
constexpr uint8_t FlagMoreExtents = 0x80;

constexpr uint16_t FuzzyOffset = 20;  // how far the library looks for a raw image's volume descriptor

iso9660_t* Library(const IsoVolume& volume) { return static_cast<iso9660_t*>(volume.iso); }

// The library reports on standard error what it finds odd in an image;
// every fault matters here only as a result.
void Quiet(cdio_log_level_t, const char*) {}

struct Record {
  ImageEntry entry;
  std::string_view name;  // as recorded, version and trailing dot removed
  bool more = false;      // not the last extent of its file
};

PackedTime RecordedTime(const uint8_t* t) {
  // As recorded: the offset from GMT is not applied, as DOS showed it.
  const int year = 1900 + t[0];
  if (year < 1980) return PackTime({1980, 1, 1, 0, 0, 0});
  if (year > 2107) return PackTime({2107, 12, 31, 23, 59, 58});
  return PackTime({static_cast<uint16_t>(year), t[1], t[2], t[3], t[4], t[5]});
}

// The record at bytes[at] within a sector ending at end; nullopt when it
// does not fit there.
std::optional<Record> RecordAt(const uint8_t* bytes, size_t at, size_t end, size_t& length) {
  length = bytes[at + RecordLength];
  if (length < RecordName + 1 || at + length > end) return std::nullopt;
  const uint8_t* r = bytes + at;
  const size_t nameLength = r[RecordNameLength];
  if (RecordName + nameLength > length) return std::nullopt;
  Record record;
  const uint8_t flags = r[RecordFlags];
  if ((flags & FlagAssociated) != 0) return std::nullopt;
  std::string_view name(reinterpret_cast<const char*>(r + RecordName), nameLength);
  if (const size_t semicolon = name.find(';'); semicolon != std::string_view::npos) name = name.substr(0, semicolon);
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  record.name = name;
  record.more = (flags & FlagMoreExtents) != 0;
  ImageEntry& e = record.entry;
  e.Attr = (flags & FlagDirectory) != 0 ? AttrDirectory : AttrReadOnly;
  if ((flags & FlagHidden) != 0) e.Attr |= AttrHidden;
  e.Time = RecordedTime(r + RecordTime);
  e.ByteSize = LoadU32LE(r, length, RecordDataLength);
  e.Start = LoadU32LE(r, length, RecordExtent) + r[RecordAttrLength];
  return record;
}

// A BIN name that stays beside its sheet: no separator, no "." or "..".
bool NamesFileBeside(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos && name != "." &&
         name != "..";
}

// The cue sheet's first BINARY file, beside the sheet; empty when the file
// (open as fd) is no cue sheet, or names a file it may not reach. A sheet
// is a few lines of text: only its start is read.
std::string CueBinary(int fd, const std::string& hostPath, bool besideOnly) {
  char text[4096];
  const ssize_t got = RetryInterrupted([&] { return pread(fd, text, sizeof text, 0); });
  if (got <= 0) return {};
  const std::string_view sheet(text, static_cast<size_t>(got));
  for (size_t line = 0; line < sheet.size();) {
    size_t end = sheet.find('\n', line);
    if (end == std::string_view::npos) end = sheet.size();
    std::string_view l = sheet.substr(line, end - line);
    line = end + 1;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (l.substr(0, 6) != "FILE \"") continue;
    const size_t close = l.find('"', 6);
    if (close == std::string_view::npos || l.find("BINARY", close) == std::string_view::npos) return {};
    const std::string_view name = l.substr(6, close - 6);
    if (name.empty() || name.find('\0') != std::string_view::npos) return {};
    if (besideOnly && !NamesFileBeside(name)) return {};
    const size_t slash = hostPath.rfind('/');
    std::string binary =
        name.front() == '/'
            ? std::string(name)
            : (slash == std::string::npos ? std::string() : hostPath.substr(0, slash + 1)) + std::string(name);
    // Only a regular file: the library's open would wait on a FIFO.
    struct stat status;
    return stat(binary.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? binary : std::string();
  }
  return {};
}

// The volume the primary volume descriptor (its bytes) describes.
bool VolumeOfDescriptor(const uint8_t* bytes, size_t size, IsoVolume& volume) {
  if (LoadU16LE(bytes, size, PvdBlockSize) != IsoVolume::SectorSize) return false;
  volume.sectors = LoadU32LE(bytes, size, PvdSpaceSize);
  size_t length = 0;
  const std::optional<Record> root = RecordAt(bytes, PvdRootRecord, PvdRootRecord + 34, length);
  if (!root || (root->entry.Attr & AttrDirectory) == 0) return false;
  volume.root = {uint64_t{root->entry.Start} * IsoVolume::SectorSize, root->entry.ByteSize};
  return true;
}

bool ReadVolume(IsoVolume& volume) {
  iso9660_pvd_t pvd;
  if (!iso9660_ifs_read_pvd(Library(volume), &pvd)) return false;
  uint8_t bytes[sizeof pvd];
  std::memcpy(bytes, &pvd, sizeof pvd);
  return VolumeOfDescriptor(bytes, sizeof bytes, volume);
}

// Sectors of a plain image straight from its file; a failed read ends
// them, its errno kept.
uint32_t ReadPlainSectors(IsoVolume& volume, uint64_t first, uint64_t count) {
  const uint64_t wanted = count * IsoVolume::SectorSize;
  uint64_t filled = 0;
  while (filled < wanted) {
    const int64_t n = ReadImageBytes(*volume.plain, first * IsoVolume::SectorSize + filled, volume.chunk.get() + filled,
                                     wanted - filled);
    if (n == 0) break;
    if (n < 0) {
      volume.readError = errno;
      break;
    }
    filled += static_cast<uint64_t>(n);
  }
  return static_cast<uint32_t>(filled);
}

// Sectors first to first + count - 1 into the chunk; the bytes read.
uint32_t ReadSectors(IsoVolume& volume, uint64_t first, uint64_t count) {
  if (volume.plain) return ReadPlainSectors(volume, first, count);
  const uint64_t step = volume.framed ? 1 : count;
  uint64_t filled = 0;
  for (uint64_t k = 0; k < count; k += step) {
    const long got = iso9660_iso_seek_read(Library(volume), volume.chunk.get() + filled, static_cast<lsn_t>(first + k),
                                           static_cast<long>(step));
    if (got <= 0) break;
    filled += std::min<uint64_t>(static_cast<uint64_t>(got), step * IsoVolume::SectorSize);
    if (static_cast<uint64_t>(got) < step * IsoVolume::SectorSize) break;
  }
  return static_cast<uint32_t>(filled);
}

}  // namespace

bool OpenIsoVolume(int fd, const std::string& hostPath, bool besideOnly, IsoVolume& volume) {
  cdio_log_set_handler(Quiet);
  // The library opens by name: the name of the descriptor, where the host
  // has one, so a link put in the file's place since is not what it reads.
  std::string file = "/proc/self/fd/" + std::to_string(fd);
  if (access(file.c_str(), R_OK) != 0) file = hostPath;
  iso9660_t* iso = iso9660_open_ext(file.c_str(), ISO_EXTENSION_NONE);
  volume.framed = iso == nullptr;
  if (iso == nullptr) iso = iso9660_open_fuzzy_ext(file.c_str(), ISO_EXTENSION_NONE, FuzzyOffset);
  if (iso == nullptr) {
    // The library's own open of the file (no handle left, no memory) is a
    // failure it does not tell from "no image": ask for the open ourselves.
    const int again = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (again < 0) {
      volume.readError = errno;
      return false;
    }
    close(again);
  }
  if (iso == nullptr) {
    const std::string binary = CueBinary(fd, hostPath, besideOnly);
    if (!binary.empty()) iso = iso9660_open_fuzzy_ext(binary.c_str(), ISO_EXTENSION_NONE, FuzzyOffset);
  }
  if (iso == nullptr) return false;
  volume.iso = iso;
  if (!ReadVolume(volume)) {
    CloseIsoVolume(volume);
    return false;
  }
  return true;
}

bool OpenHeldIsoVolume(const ImageReader& reader, IsoVolume& volume) {
  // The primary volume descriptor: type 1, "CD001", version 1.
  uint8_t descriptor[IsoVolume::SectorSize];
  const int64_t got = ReadImageBytes(reader, uint64_t{16} * IsoVolume::SectorSize, descriptor, sizeof descriptor);
  if (got < 0) {
    volume.readError = errno;
    return false;
  }
  if (got != sizeof descriptor || descriptor[0] != 1 || std::memcmp(descriptor + 1, "CD001", 5) != 0) return false;
  if (!VolumeOfDescriptor(descriptor, sizeof descriptor, volume)) return false;
  volume.plain = reader;
  return true;
}

void CloseIsoVolume(IsoVolume& volume) {
  if (volume.iso != nullptr) iso9660_close(Library(volume));
  volume.iso = nullptr;
}

uint64_t ReadIsoBytes(IsoVolume& volume, uint64_t offset, uint8_t* buffer, uint64_t count) {
  constexpr uint64_t ChunkBytes = uint64_t{IsoVolume::SectorSize} * IsoVolume::ChunkSectors;
  uint64_t done = 0;
  while (done < count) {
    const uint64_t at = offset + done;
    const uint64_t index = at / ChunkBytes;
    if (index != volume.chunkIndex) {
      volume.chunkIndex = index;
      volume.chunkFilled = 0;
      const uint64_t first = index * IsoVolume::ChunkSectors;
      if (first >= volume.sectors || first > static_cast<uint64_t>(INT32_MAX)) break;
      const uint64_t wanted = std::min<uint64_t>(IsoVolume::ChunkSectors, volume.sectors - first);
      volume.chunkFilled = ReadSectors(volume, first, wanted);
    }
    const uint64_t within = at % ChunkBytes;
    if (within >= volume.chunkFilled) break;
    const uint64_t n = std::min<uint64_t>(count - done, volume.chunkFilled - within);
    std::memcpy(buffer + done, volume.chunk.get() + within, n);
    done += n;
  }
  return done;
}

void ParseIsoDirectory(const uint8_t* bytes, size_t size, bool root, std::vector<ImageEntry>& entries,
                       std::vector<ImageRun>& extents) {
  std::vector<Record> records;
  size_t seen = 0;  // records met, the first two being "." and ".."
  for (size_t sector = 0; sector < size; sector += IsoVolume::SectorSize) {
    const size_t end = std::min<size_t>(size, sector + IsoVolume::SectorSize);
    for (size_t at = sector; at < end && bytes[at] != 0;) {
      size_t length = 0;
      std::optional<Record> record = RecordAt(bytes, at, end, length);
      if (length == 0 || at + length > end) break;
      at += length;
      const size_t index = seen++;
      if (!record) continue;
      const bool self = record->name.size() == 1 && (record->name[0] == '\0' || record->name[0] == '\1');
      if (index < 2) {
        // The first record is the directory itself, the second its parent.
        if (root || !self || record->name[0] != static_cast<char>(index)) continue;
        record->name = index == 0 ? "." : "..";
        record->entry.Attr = AttrDirectory;
      } else if (self || record->name.empty() || IsDotName(record->name)) {
        // "." and ".." are the first two records only: a later one so named
        // (a name of dots, its trailing one taken off) is none DOS shows.
        continue;
      }
      const uint64_t extent = uint64_t{record->entry.Start} * IsoVolume::SectorSize;
      if (!records.empty() && records.back().more && records.back().name == record->name) {
        // The next extent of the same file.
        Record& file = records.back();
        file.entry.ByteSize += record->entry.ByteSize;
        file.entry.ExtentCount += 1;
        file.more = record->more;
        extents.push_back({extent, record->entry.ByteSize});
        continue;
      }
      record->entry.Start = static_cast<uint32_t>(extents.size());
      record->entry.ExtentCount = 1;
      extents.push_back({extent, record->entry.ByteSize});
      records.push_back(*record);
    }
  }

  std::vector<std::string_view> names;
  std::vector<size_t> named;
  for (size_t k = 0; k < records.size(); ++k) {
    Record& r = records[k];
    if (IsDotName(r.name)) {
      r.entry.Name = r.name;
      entries.push_back(r.entry);
    } else {
      names.push_back(r.name);
      named.push_back(k);
    }
  }
  const std::vector<Text<12>> dosNames = DosNamesOf(std::span<const std::string_view>(names));
  for (size_t k = 0; k < named.size(); ++k) {
    if (dosNames[k].empty()) continue;
    ImageEntry entry = records[named[k]].entry;
    entry.Name = dosNames[k];
    entries.push_back(entry);
  }
}
