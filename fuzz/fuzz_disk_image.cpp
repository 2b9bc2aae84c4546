// A disk image of arbitrary bytes, opened and walked whole as a drive on it
// would be: every directory read, the start and the end of every file read.
// Checks that every name is one DOS could show and that no directory lists
// a name twice; the sanitizers and the time-out catch the rest. The same
// bytes are then read as an image held in an archive is. One source
// for the FAT and the ISO targets, which differ in their seeds.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/images/disk_image.h"
#include "platform/linux/base/dos_names.h"

namespace {

constexpr int MaxDepth = 8;
constexpr int MaxDirectories = 64;

void Walk(DiskImage& image, const std::vector<ImageRun>& runs, bool root, int depth, int& budget) {
  ImageDirectory directory;
  int error = 0;
  ReadImageDirectory(image, runs, root, directory, error);
  for (size_t k = 0; k < directory.Entries.size(); ++k) {
    const ImageEntry& entry = directory.Entries[k];
    if (entry.Name.empty() || entry.Name.count > 12) std::abort();
    if (k < directory.FirstNamed) {
      if (root || !(entry.Name == "." || entry.Name == "..")) std::abort();
      continue;
    }
    if (k > directory.FirstNamed && !(KeyOf(directory.Entries[k - 1].Name) < KeyOf(entry.Name))) std::abort();
    const std::vector<ImageRun> inner = RunsOf(image, directory, entry);
    if ((entry.Attr & 0x10) != 0) {
      if (depth < MaxDepth && budget-- > 0) Walk(image, inner, false, depth + 1, budget);
      continue;
    }
    uint8_t bytes[512];
    const uint64_t length = LengthOf(inner);
    ReadImageRuns(image, inner, 0, bytes, sizeof bytes);
    if (length > sizeof bytes) ReadImageRuns(image, inner, length - sizeof bytes, bytes, sizeof bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The library opens images by name: the bytes go to a file in memory.
  static const int fd = memfd_create("image", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  // The partitions of a hard-disk image, the extended boot records' chain
  // followed, then the image as a drive of its own takes it.
  const int partitions = DiskImagePartitionCount(path);
  if (partitions > 1) OpenDiskImage(path, partitions).reset();
  if (DiskImagePtr image = OpenDiskImage(path)) {
    int budget = MaxDirectories;
    Walk(*image, RootRuns(*image), true, 0, budget);
  }
  // The same bytes as an image held in an archive: read through a reader of
  // their own, the volume descriptors read here rather than by the library.
  ImageReader reader;
  reader.size = size;
  reader.read = [data, size](uint64_t offset, uint8_t* buffer, uint64_t count) -> int64_t {
    if (offset >= size) return 0;
    const uint64_t n = std::min<uint64_t>(count, size - offset);
    std::memcpy(buffer, data + offset, n);
    return static_cast<int64_t>(n);
  };
  int error = 0;
  if (DiskImagePtr held = OpenHeldDiskImage(std::move(reader), error)) {
    int budget = MaxDirectories;
    Walk(*held, RootRuns(*held), true, 0, budget);
  }
  return 0;
}
