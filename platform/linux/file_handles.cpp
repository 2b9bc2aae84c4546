// Files opened for reading only, by DOS path. The open never blocks and
// never follows into anything but a regular file.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/linux/base/dos_names.h"
#include "platform/linux/dos_paths.h"
#include "platform/linux/open_files.h"
#include "platform/linux/drives/drive_kinds.h"
#include "platform/linux/drives/read_errors.h"
#include "platform/linux/drives/snapshot_cache.h"
#include "platform/process.h"
#include "run/exit_codes.h"
#include "run/dot_names.h"

namespace {

OpenResult Failed(uint16_t error, bool reported = false) {
  OpenResult result;
  result.error = error;
  result.reported = reported;
  return result;
}

// An open file: the drive kind that gave its handle, the file pointer, the
// size the open saw, and the DOS path it was opened by, for the report of a
// failed read, after which it gives no bytes; its entry in the directory's
// snapshot, whose details are asked only when its time is.
// A window of an open file (an archive stored inside an archive) is a file
// of its own: its reads are those of its drive's handle from base on, and
// its time is the one its archive stores. A memory file (an archive
// unpacked in memory) reads its caller's bytes instead, as does a window
// of it.
struct OpenFile {
  int handle = -1;
  DriveKind kind = DriveKind::HostDirectory;
  int64_t position = 0;
  int64_t size = 0;
  std::string dosPath;
  bool failed = false;
  std::shared_ptr<const DirectorySnapshot> snapshot;
  const SnapshotEntry* entry = nullptr;
  int driveHandle = -1;  // the handle the drive kind gave, which reads the bytes
  int64_t base = 0;      // where the file's first byte lies in what driveHandle reads
  PackedTime windowTime = 0;
  const uint8_t* memory = nullptr;  // a memory file's bytes (size of them), which no drive reads
};
std::vector<OpenFile> Files;

OpenFile& FileOf(int handle, std::string_view location) {
  for (OpenFile& file : Files)
    if (file.handle == handle) return file;
  FatalError(InvalidHandle, location);
}

// Archive headers are small and close together: one read of a window serves
// every header that lies inside it, and a read outside costs one more. A
// file opened while every window is taken is read directly.
constexpr int32_t WindowSize = 64 * 1024;
constexpr int WindowCount = 4;

struct ReadWindow {
  int handle = -1;
  int64_t start = 0;  // where the bytes held begin
  int32_t filled = 0;
  uint8_t bytes[WindowSize];
};
ReadWindow Windows[WindowCount];

ReadWindow* WindowOf(int handle) {
  for (ReadWindow& window : Windows)
    if (window.handle == handle) return &window;
  return nullptr;
}

void TakeWindow(int handle) {
  ReadWindow* window = WindowOf(-1);
  if (window == nullptr) return;
  window->handle = handle;
  window->start = 0;
  window->filled = 0;
}

int32_t ReadAt(OpenFile& file, uint8_t* buffer, int32_t count, int64_t position) {
  if (file.failed) return 0;
  int hostError = 0;
  if (file.entry == nullptr) {  // a window ends where its size does
    const int64_t left = file.size - position;
    if (left <= 0) return 0;
    if (count > left) count = static_cast<int32_t>(left);
  }
  if (file.memory != nullptr) {
    std::memcpy(buffer, file.memory + position, static_cast<size_t>(count));
    return count;
  }
  const int32_t got = ServicesOf(file.kind).ReadAt(file.driveHandle, buffer, count, file.base + position, hostError);
  if (hostError != 0) {
    file.failed = true;
    ReportReadFailure(file.dosPath, hostError);
  }
  return got;
}

}  // namespace

OpenResult OpenReadOnly(std::string_view dosPath) {
  ForgetEnteredSnapshot();
  const SplitPath split = SplitFilePath(dosPath);
  const std::optional<ResolvedDirectory> directory = ResolveDirectory(split.directory);
  if (!directory) return Failed(PathNotFound);
  const Text<12> name = ShortComponent(split.name);
  if (name.empty() || IsDotName(name)) return Failed(FileNotFound);
  std::shared_ptr<const DirectorySnapshot> snapshot;
  const SnapshotEntry* entry = EntryNamed(snapshot, *directory, name.view());
  if (entry == nullptr) return Failed(FileNotFound);
  if ((entry->Attr & AttrDirectory) != 0) return Failed(AccessDenied);
  const DriveKind kind = KindOf(*snapshot);
  const OpenedFile opened = ServicesOf(kind).Open(*snapshot, *entry);
  if (opened.handle < 0) return Failed(opened.error, opened.reported);
  Files.push_back({opened.handle, kind, 0, opened.size, std::string(dosPath), false, snapshot, entry, opened.handle});
  TakeWindow(opened.handle);
  OpenResult result;
  result.handle = opened.handle;
  return result;
}

// Handles of windows and memory files lie above any descriptor of the host
// and below those of files in images, so they meet neither.
constexpr int FirstWindowHandle = 1 << 29;
constexpr int LastWindowHandle = (1 << 30) - 1;
int NextWindowHandle = FirstWindowHandle;

// A file that no drive opened: a window or a memory file, named and timed
// by its caller.
OpenResult OpenedUnlisted(OpenFile file, std::string_view dosPath, PackedTime time) {
  file.handle = NextWindowHandle;
  NextWindowHandle = NextWindowHandle == LastWindowHandle ? FirstWindowHandle : NextWindowHandle + 1;
  file.dosPath = std::string(dosPath);
  file.windowTime = time;
  Files.push_back(std::move(file));
  // Bytes in memory need no read window: HeldBytesAt gives them in place.
  if (Files.back().memory == nullptr) TakeWindow(Files.back().handle);
  OpenResult result;
  result.handle = Files.back().handle;
  return result;
}

OpenResult OpenWindowOf(int handle, int64_t offset, int64_t size, std::string_view dosPath, PackedTime time) {
  const OpenFile& outer = FileOf(handle, "OpenWindowOf");
  OpenFile window;
  window.kind = outer.kind;
  // What lies beyond the outer file's end is no part of the window.
  offset = std::clamp<int64_t>(offset, 0, outer.size);
  window.size = std::clamp<int64_t>(size, 0, outer.size - offset);
  window.failed = outer.failed;
  window.driveHandle = outer.driveHandle;
  window.base = outer.base + offset;
  if (outer.memory != nullptr) window.memory = outer.memory + offset;
  return OpenedUnlisted(std::move(window), dosPath, time);
}

OpenResult OpenMemoryFile(const uint8_t* bytes, int64_t size, std::string_view dosPath, PackedTime time) {
  OpenFile file;
  file.memory = bytes;
  file.size = bytes == nullptr ? 0 : std::max<int64_t>(size, 0);
  static constexpr uint8_t None[1] = {};
  if (file.memory == nullptr) file.memory = None;
  return OpenedUnlisted(std::move(file), dosPath, time);
}

int32_t ReadFile(int handle, uint8_t* buffer, int32_t count) {
  OpenFile& file = FileOf(handle, "ReadFile");
  ReadWindow* window = WindowOf(handle);
  if (window == nullptr) {
    const int32_t got = ReadAt(file, buffer, count, file.position);
    file.position += got;
    return got;
  }
  int32_t done = 0;
  while (done < count) {
    const int64_t offset = file.position - window->start;
    if (offset >= 0 && offset < window->filled) {
      const int32_t part = static_cast<int32_t>(std::min<int64_t>(window->filled - offset, count - done));
      std::memcpy(buffer + done, window->bytes + offset, static_cast<size_t>(part));
      done += part;
      file.position += part;
      continue;
    }
    // A read as large as the window goes straight to the caller.
    if (count - done >= WindowSize) {
      const int32_t got = ReadAt(file, buffer + done, count - done, file.position);
      done += got;
      file.position += got;
      break;
    }
    // Nothing lies beyond the end the open saw: no read, and the bytes
    // held stay for the headers the reader goes back to.
    if (file.position >= file.size) break;
    window->start = file.position;
    window->filled =
        ReadAt(file, window->bytes, static_cast<int32_t>(std::min<int64_t>(WindowSize, file.size - file.position)),
               file.position);
    if (window->filled == 0) break;
  }
  return done;
}

const uint8_t* HeldBytesAt(int handle, int64_t offset, int32_t count) {
  OpenFile& file = FileOf(handle, "ReadFile");
  file.position = offset < 0 ? file.size : offset;
  if (file.memory != nullptr) {
    if (count < 0 || file.position > file.size - count) return nullptr;
    file.position += count;
    return file.memory + (file.position - count);
  }
  const ReadWindow* window = WindowOf(handle);
  if (window == nullptr) return nullptr;
  const int64_t at = file.position - window->start;
  if (at < 0 || at + count > window->filled) return nullptr;
  file.position += count;
  return window->bytes + at;
}

// A negative offset is taken as the end of the file, where a read gives no
// bytes.
void SeekFile(int handle, int64_t offset) {
  OpenFile& file = FileOf(handle, "SeekFile");
  file.position = offset < 0 ? file.size : offset;
}

int64_t FileSize(int handle) { return FileOf(handle, "FileSize").size; }

PackedTime FileTimeOf(int handle) {
  const OpenFile& file = FileOf(handle, "FileTimeOf");
  if (file.entry == nullptr) return file.windowTime;
  if (!file.entry->DetailsKnown && !ServicesOf(file.kind).FillDetails(*file.snapshot, *file.entry)) return 0;
  return file.entry->Time;
}

bool ReadFailed(int handle) { return FileOf(handle, "ReadFailed").failed; }

void CloseFile(int handle) {
  OpenFile& file = FileOf(handle, "CloseFile");
  if (ReadWindow* window = WindowOf(handle)) window->handle = -1;
  if (file.entry == nullptr) {  // a window: its drive's handle stays its outer file's
    std::erase_if(Files, [&](const OpenFile& open) { return open.handle == handle; });
    return;
  }
  // What was read stands; the failure is said as a read's would be.
  if (const int error = ServicesOf(file.kind).Close(handle); error != 0) ReportReadFailure(file.dosPath, error);
  std::erase_if(Files, [&](const OpenFile& open) { return open.handle == handle; });
}

int32_t ReadOpenFileAt(int handle, uint8_t* buffer, int32_t count, int64_t position) {
  OpenFile& file = FileOf(handle, "ReadOpenFileAt");
  if (position < 0 || position >= file.size || count <= 0) return 0;
  return ReadAt(file, buffer, static_cast<int32_t>(std::min<int64_t>(count, file.size - position)), position);
}
