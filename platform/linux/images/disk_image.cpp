#include "platform/linux/images/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/disk.h"
#include "platform/linux/base/dos_names.h"
#include "platform/linux/images/fat_volume.h"
#include "platform/linux/images/iso_volume.h"
#include "run/dot_names.h"
#include "platform/linux/base/interrupted_calls.h"

struct DiskImage {
  ImageKind kind = ImageKind::Fat;
  int fd = -1;         // the image file (the library keeps its own for ISO, and reads a framed one); -1 for a held one
  ImageReader reader;  // what the FAT volume and a plain ISO one are read through
  FatTable fat;
  IsoVolume iso;
  int readError = 0;  // see TakeReadError
  ~DiskImage() {
    if (fd >= 0) close(fd);
    CloseIsoVolume(iso);
  }
};

void DiskImageDeleter::operator()(DiskImage* image) const { delete image; }

namespace {

// The most a directory can hold: 65536 FAT entries of 32 bytes; on a
// CD-ROM, far more than any disc of the time had in one directory.
constexpr uint64_t MaxFatDirectoryBytes = uint64_t{65536} * 32;
constexpr uint64_t MaxIsoDirectoryBytes = uint64_t{16} * 1024 * 1024;

// Up to count bytes of the image at offset; fewer at its end; -1 on a read
// error with errno set.
int64_t ReadImageAt(DiskImage& image, uint64_t offset, uint8_t* buffer, uint64_t count) {
  if (image.kind == ImageKind::Iso) {
    const uint64_t got = ReadIsoBytes(image.iso, offset, buffer, count);
    if (image.iso.readError == 0) return static_cast<int64_t>(got);
    image.readError = errno = image.iso.readError;
    image.iso.readError = 0;
    return -1;
  }
  const int64_t got = ReadImageBytes(image.reader, offset, buffer, count);
  if (got < 0) image.readError = errno;
  return got;
}

// "." and ".." first, then by DOS name; of two entries with one name (a
// damaged FAT directory) the first stored stays, as DOS would open it.
void OrderEntries(ImageDirectory& directory) {
  std::vector<ImageEntry>& entries = directory.Entries;
  std::stable_partition(entries.begin(), entries.end(), [](const ImageEntry& e) { return e.Name == "."; });
  auto named = std::stable_partition(entries.begin(), entries.end(),
                                     [](const ImageEntry& e) { return IsDotName(e.Name.view()); });
  directory.FirstNamed = static_cast<size_t>(named - entries.begin());
  std::stable_sort(named, entries.end(),
                   [](const ImageEntry& a, const ImageEntry& b) { return KeyOf(a.Name) < KeyOf(b.Name); });
  entries.erase(std::unique(named, entries.end(),
                            [](const ImageEntry& a, const ImageEntry& b) { return KeyOf(a.Name) == KeyOf(b.Name); }),
                entries.end());
}

}  // namespace

DiskImagePtr OpenDiskImageFile(int fd, const std::string& hostPath, CueReach reach, int partition, int& error) {
  error = 0;
  DiskImagePtr image(new DiskImage);
  image->fd = fd;  // closed with the image
  image->reader = HostImageReader(fd);
  struct stat status;
  if (RetryInterrupted([&] { return fstat(fd, &status); }) != 0) {
    error = errno;
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) return nullptr;
  // The first sectors the kinds are told by (a boot sector, the volume
  // descriptors): a failure to read them is a failure, not "no image".
  for (const off_t at : {off_t{0}, off_t{16} * IsoVolume::SectorSize}) {
    uint8_t sector[IsoVolume::SectorSize];
    if (RetryInterrupted([&] { return pread(fd, sector, sizeof sector, at); }) < 0) {
      error = errno;
      return nullptr;
    }
  }
  // A CD-ROM image first: a hybrid disc may carry a partition table too.
  if (partition == 0 && OpenIsoVolume(fd, hostPath, reach == CueReach::BesideOnly, image->iso)) {
    image->kind = ImageKind::Iso;
    if (!image->iso.framed) image->iso.plain = image->reader;
    return image;
  }
  if (std::optional<FatVolume> volume = FindFatVolume(image->reader, partition)) {
    image->kind = ImageKind::Fat;
    image->fat.reader = image->reader;
    image->fat.volume = *volume;
    return image;
  }
  // No FAT volume, and the CD-ROM library could not open the file: a failure.
  error = image->iso.readError;
  return nullptr;
}

DiskImagePtr OpenHeldDiskImage(ImageReader reader, int& error) {
  error = 0;
  DiskImagePtr image(new DiskImage);
  image->reader = std::move(reader);
  // The first sectors the kinds are told by: a failure to read them is a
  // failure, not "no image".
  uint8_t sector[IsoVolume::SectorSize];
  if (ReadImageBytes(image->reader, 0, sector, sizeof sector) < 0) {
    error = errno;
    return nullptr;
  }
  if (OpenHeldIsoVolume(image->reader, image->iso)) {
    image->kind = ImageKind::Iso;
    return image;
  }
  if (image->iso.readError != 0) {
    error = image->iso.readError;
    return nullptr;
  }
  if (std::optional<FatVolume> volume = FindFatVolume(image->reader)) {
    image->kind = ImageKind::Fat;
    image->fat.reader = image->reader;
    image->fat.volume = *volume;
    return image;
  }
  return nullptr;
}

DiskImagePtr OpenDiskImage(const std::string& hostPath, int partition, int* error) {
  int failure = 0;
  DiskImagePtr image;
  const int fd = RetryInterrupted([&] { return open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0)
    failure = errno;
  else
    image = OpenDiskImageFile(fd, hostPath, CueReach::Anywhere, partition, failure);
  if (error != nullptr) *error = failure;
  return image;
}

int DiskImagePartitionCount(const std::string& hostPath) {
  const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int count = FatPartitionCount(HostImageReader(fd));
  close(fd);
  return count;
}

ImageKind ImageKindOf(const DiskImage& image) { return image.kind; }

bool ImageFileStatus(const DiskImage& image, struct stat& status) {
  return RetryInterrupted([&] { return fstat(image.fd, &status); }) == 0;
}

uint32_t ImageAllocationUnit(const DiskImage& image) {
  return image.kind == ImageKind::Iso ? IsoVolume::SectorSize : image.fat.volume.clusterBytes;
}

std::vector<ImageRun> RootRuns(DiskImage& image) {
  if (image.kind == ImageKind::Iso) return {image.iso.root};
  const FatVolume& v = image.fat.volume;
  if (v.bits != 32) return {{v.rootOffset, v.rootBytes}};
  std::vector<ImageRun> runs;
  int error = 0;
  if (!ClusterRuns(image.fat, v.rootCluster, MaxFatDirectoryBytes, runs, error)) image.readError = error;
  return runs;
}

std::vector<ImageRun> RunsOf(DiskImage& image, const ImageDirectory& directory, const ImageEntry& entry) {
  std::vector<ImageRun> runs;
  if (image.kind == ImageKind::Iso) {
    for (uint32_t k = 0; k < entry.ExtentCount && entry.Start + k < directory.Extents.size(); ++k)
      runs.push_back(directory.Extents[entry.Start + k]);
    return runs;
  }
  const bool isDirectory = (entry.Attr & AttrDirectory) != 0;
  int error = 0;
  if (!ClusterRuns(image.fat, entry.Start, isDirectory ? MaxFatDirectoryBytes : entry.ByteSize, runs, error))
    image.readError = error;
  return runs;
}

bool ReadImageDirectory(DiskImage& image, const std::vector<ImageRun>& runs, bool root, ImageDirectory& directory,
                        int& error) {
  directory = ImageDirectory{};
  const uint64_t limit = image.kind == ImageKind::Iso ? MaxIsoDirectoryBytes : MaxFatDirectoryBytes;
  // Read in steps, so a damaged length costs no more than the image holds.
  constexpr uint64_t Step = uint64_t{64} * 1024;
  const uint64_t total = std::min(LengthOf(runs), limit);
  std::vector<uint8_t> bytes;
  bool read = true;
  for (uint64_t at = 0; at < total;) {
    const uint64_t wanted = std::min(total - at, Step);
    bytes.resize(at + wanted);
    const int64_t got = ReadImageRuns(image, runs, at, bytes.data() + at, wanted);
    if (got < 0) {
      read = false;
      error = errno;
      bytes.resize(at);
      break;
    }
    at += static_cast<uint64_t>(got);
    bytes.resize(at);
    if (static_cast<uint64_t>(got) < wanted) break;
  }
  if (image.kind == ImageKind::Iso)
    ParseIsoDirectory(bytes.data(), bytes.size(), root, directory.Entries, directory.Extents);
  else
    ParseFatDirectory(bytes.data(), bytes.size(), image.fat.volume, root, directory.Entries);
  OrderEntries(directory);
  return read;
}

int64_t ReadImageRuns(DiskImage& image, const std::vector<ImageRun>& runs, uint64_t position, uint8_t* buffer,
                      uint64_t count) {
  uint64_t done = 0, runStart = 0;
  for (const ImageRun& run : runs) {
    if (done == count) break;
    const uint64_t runEnd = runStart + run.length;
    if (position + done < runEnd) {
      const uint64_t within = position + done - runStart;
      const uint64_t wanted = std::min(count - done, run.length - within);
      const int64_t got = ReadImageAt(image, run.offset + within, buffer + done, wanted);
      if (got < 0) return -1;
      done += static_cast<uint64_t>(got);
      if (static_cast<uint64_t>(got) < wanted) {
        // The image file ends where its records place data (a cut image):
        // a failed read, not the end of the data; in an image held in a
        // file, damage of what holds it.
        image.readError = image.fd >= 0 ? EIO : HeldImageCut;
        break;
      }
    }
    runStart = runEnd;
  }
  return static_cast<int64_t>(done);
}

uint64_t LengthOf(const std::vector<ImageRun>& runs) {
  uint64_t total = 0;
  for (const ImageRun& run : runs) total += run.length;
  return total;
}

int TakeReadError(DiskImage& image) {
  const int error = image.readError;
  image.readError = 0;
  return error;
}
