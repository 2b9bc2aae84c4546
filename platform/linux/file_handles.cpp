// Files opened for reading only, by DOS path. The open never blocks and
// never follows into anything but a regular file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/disk.h"
#include "platform/linux/directory_snapshot.h"
#include "platform/linux/dos_errors.h"
#include "platform/linux/dos_names.h"
#include "platform/linux/dos_paths.h"
#include "platform/linux/read_ahead.h"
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
// cached listing does not have it. The cached listing is taken as it is:
// the file is one the walk has just listed, and a name it no longer holds
// is looked up afresh.
const SnapshotEntry* FileEntryOf(std::shared_ptr<const DirectorySnapshot>& snapshot, const ResolvedDirectory& directory,
                                 std::string_view name) {
  const bool root = IsDriveRoot(directory.dosPath);
  snapshot = PresentSnapshot(directory.hostPath, root);
  const SnapshotEntry* entry = snapshot == nullptr ? nullptr : FindDosName(*snapshot, name);
  if (entry == nullptr) {
    snapshot = ReadSnapshot(directory.hostPath, root);
    entry = snapshot == nullptr ? nullptr : FindDosName(*snapshot, name);
  }
  return entry;
}

// Archive headers are small and close together: one read of a window serves
// every header that lies inside it, and a read outside costs one more. A
// file opened while every window is taken is read directly.
constexpr int32_t WindowSize = 64 * 1024;
constexpr int WindowCount = 4;

struct ReadWindow {
  int handle = -1;
  int64_t position = 0;  // the file pointer
  int64_t start = 0;     // where the bytes held begin
  int32_t filled = 0;
  int64_t size = 0;      // from the status at the open
  uint8_t bytes[WindowSize];
};
ReadWindow Windows[WindowCount];

ReadWindow* WindowOf(int handle) {
  for (ReadWindow& window : Windows)
    if (window.handle == handle) return &window;
  return nullptr;
}

void TakeWindow(int handle, off_t size) {
  ReadWindow* window = WindowOf(-1);
  if (window == nullptr) return;
  window->handle = handle;
  window->position = 0;
  window->start = 0;
  window->filled = 0;
  window->size = size;
}

// Up to count bytes at the position, or at the file pointer when the
// position is negative; fewer only at the end of the file.
int32_t ReadAt(int handle, uint8_t* buffer, int32_t count, int64_t position) {
  int32_t done = 0;
  while (done < count) {
    const size_t wanted = static_cast<size_t>(count - done);
    const ssize_t got = position < 0 ? read(handle, buffer + done, wanted)
                                     : pread(handle, buffer + done, wanted, static_cast<off_t>(position + done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      FatalError(DosErrorOf(errno, IoDirection::Reading), "ReadFile");
    }
    done += static_cast<int32_t>(got);
  }
  return done;
}

int32_t ReadDirectly(int handle, uint8_t* buffer, int32_t count) { return ReadAt(handle, buffer, count, -1); }

}  // namespace

OpenResult OpenReadOnly(std::string_view dosPath) {
  ForgetEnteredSnapshot();
  const SplitPath split = SplitFilePath(dosPath);
  const std::optional<ResolvedDirectory> directory = ResolveDirectory(split.directory);
  if (!directory) return Failed(PathNotFound);
  const Text<12> name = ShortComponent(split.name);
  if (name.empty() || name == "." || name == "..") return Failed(FileNotFound);
  std::shared_ptr<const DirectorySnapshot> snapshot;
  const SnapshotEntry* entry = FileEntryOf(snapshot, *directory, name.view());
  if (entry == nullptr) return Failed(FileNotFound);
  if ((entry->Attr & AttrDirectory) != 0) return Failed(AccessDenied);

  constexpr int Flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int64_t started = WaitStarted();
  const int fd = OpenGivingBackHandles([&] {
    return snapshot->Handle >= 0 ? openat(snapshot->Handle, entry->HostName.c_str(), Flags)
                                 : open(JoinHostPath(directory->hostPath, entry->HostName).c_str(), Flags);
  });
  NoteFileWait(directory->hostPath, started);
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
  TakeWindow(fd, info.st_size);
  OpenResult result;
  result.handle = fd;
  return result;
}

int32_t ReadFile(int handle, uint8_t* buffer, int32_t count) {
  ReadWindow* window = WindowOf(handle);
  if (window == nullptr) return ReadDirectly(handle, buffer, count);
  int32_t done = 0;
  while (done < count) {
    const int64_t offset = window->position - window->start;
    if (offset >= 0 && offset < window->filled) {
      const int32_t part = static_cast<int32_t>(std::min<int64_t>(window->filled - offset, count - done));
      std::memcpy(buffer + done, window->bytes + offset, static_cast<size_t>(part));
      done += part;
      window->position += part;
      continue;
    }
    // A read as large as the window goes straight to the caller.
    if (count - done >= WindowSize) {
      const int32_t got = ReadAt(handle, buffer + done, count - done, window->position);
      done += got;
      window->position += got;
      break;
    }
    // Nothing lies beyond the end the open saw: no read, and the bytes
    // held stay for the headers the reader goes back to.
    if (window->position >= window->size) break;
    window->start = window->position;
    window->filled = ReadAt(handle, window->bytes, static_cast<int32_t>(std::min<int64_t>(WindowSize, window->size - window->position)), window->position);
    if (window->filled == 0) break;
  }
  return done;
}

// A negative offset is taken as the end of the file, where a read gives no
// bytes.
void SeekFile(int handle, int64_t offset) {
  if (ReadWindow* window = WindowOf(handle)) {
    window->position = offset < 0 ? window->size : offset;
    return;
  }
  const off_t moved = offset < 0 ? lseek(handle, 0, SEEK_END) : lseek(handle, static_cast<off_t>(offset), SEEK_SET);
  if (moved < 0) FatalError(DosErrorOf(errno, IoDirection::Reading), "SeekFile");
}

int64_t FileSize(int handle) {
  if (const ReadWindow* window = WindowOf(handle)) return window->size;
  struct stat info;
  if (fstat(handle, &info) != 0) FatalError(DosErrorOf(errno, IoDirection::Reading), "FileSize");
  return info.st_size;
}

void CloseFile(int handle) {
  if (ReadWindow* window = WindowOf(handle)) window->handle = -1;
  if (close(handle) != 0 && errno != EINTR) FatalError(DosErrorOf(errno, IoDirection::Other), "CloseFile");
}
