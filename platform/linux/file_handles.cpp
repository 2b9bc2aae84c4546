// Files opened for reading only, by DOS path. The open never blocks and
// never follows into anything but a regular file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/disk.h"
#include "platform/linux/directory_snapshot.h"
#include "platform/linux/dos_errors.h"
#include "platform/linux/dos_names.h"
#include "platform/linux/dos_paths.h"
#include "platform/process.h"

namespace {

constexpr uint16_t FileNotFound = 2;
constexpr uint16_t PathNotFound = 3;
constexpr uint16_t AccessDenied = 5;

OpenResult Failed(uint16_t error) {
  OpenResult result;
  result.error = error;
  return result;
}

// The listed file of the DOS name in the directory, read afresh when the
// cached listing does not have it.
const SnapshotEntry* FileEntryOf(std::shared_ptr<const DirectorySnapshot>& snapshot, const ResolvedDirectory& directory,
                                 std::string_view name) {
  const bool root = IsDriveRoot(directory.dosPath);
  snapshot = CachedSnapshot(directory.hostPath, root);
  const SnapshotEntry* entry = snapshot == nullptr ? nullptr : FindDosName(*snapshot, name);
  if (entry == nullptr) {
    snapshot = ReadSnapshot(directory.hostPath, root);
    entry = snapshot == nullptr ? nullptr : FindDosName(*snapshot, name);
  }
  return entry;
}

}  // namespace

OpenResult OpenReadOnly(std::string_view dosPath) {
  const SplitPath split = SplitFilePath(dosPath);
  const std::optional<ResolvedDirectory> directory = ResolveDirectory(split.directory);
  if (!directory) return Failed(PathNotFound);
  const Text<12> name = ShortComponent(split.name);
  if (name.empty() || name == "." || name == "..") return Failed(FileNotFound);
  std::shared_ptr<const DirectorySnapshot> snapshot;
  const SnapshotEntry* entry = FileEntryOf(snapshot, *directory, name.view());
  if (entry == nullptr) return Failed(FileNotFound);
  if ((entry->Attr & AttrDirectory) != 0) return Failed(AccessDenied);

  const std::string hostPath = JoinHostPath(directory->hostPath, entry->HostName);
  const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Failed(DosErrorOf(errno, IoDirection::Reading));
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    return Failed(DosErrorOf(error, IoDirection::Reading));
  }
  // Replaced by something else since it was listed.
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return Failed(AccessDenied);
  }
  OpenResult result;
  result.handle = fd;
  return result;
}

int32_t ReadFile(int handle, uint8_t* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const ssize_t got = read(handle, buffer + done, static_cast<size_t>(count - done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      FatalError(DosErrorOf(errno, IoDirection::Reading), "ReadFile");
    }
    done += static_cast<int32_t>(got);
  }
  return done;
}

// The DOS file pointer is an unsigned 32-bit position: an offset that reads
// as negative lies far beyond the end, where a read gives no bytes.
void SeekFile(int handle, int32_t offset) {
  const off_t position = static_cast<off_t>(static_cast<uint32_t>(offset));
  if (lseek(handle, position, SEEK_SET) < 0) FatalError(DosErrorOf(errno, IoDirection::Reading), "SeekFile");
}

int32_t FileSize(int handle) {
  struct stat info;
  if (fstat(handle, &info) != 0) FatalError(DosErrorOf(errno, IoDirection::Reading), "FileSize");
  return info.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.st_size);
}

void CloseFile(int handle) {
  if (close(handle) != 0 && errno != EINTR) FatalError(DosErrorOf(errno, IoDirection::Other), "CloseFile");
}
