// Disk images held inside open files, shown as directories while the walk
// searches them (see platform/linux/drives/held_images.h).
#include <algorithm>
#include <string>
#include <utility>

#include "platform/disk.h"
#include "platform/linux/drives/drive_start.h"
#include "platform/linux/drives/held_images.h"
#include "platform/linux/drives/snapshot_cache.h"
#include "platform/linux/images/disk_image.h"
#include "platform/linux/open_files.h"
#include "run/ascii.h"

namespace {

// Room left behind the image's DOS path for a backslash and an 8.3 name,
// as for every directory entered.
constexpr size_t LongestPath = 255;
constexpr size_t RoomForName = 1 + 12;

// The reads of an image come to the file that holds it by its handle.
ImageReader ReaderOfHandle(int handle) {
  ImageReader reader;
  reader.size = static_cast<uint64_t>(std::max<int64_t>(FileSize(handle), 0));
  reader.read = [handle](uint64_t offset, uint8_t* buffer, uint64_t count) -> int64_t {
    constexpr uint64_t Step = uint64_t{1} << 30;
    uint64_t done = 0;
    while (done < count) {
      const auto wanted = static_cast<int32_t>(std::min(count - done, Step));
      const int32_t got = ReadOpenFileAt(handle, buffer + done, wanted, static_cast<int64_t>(offset + done));
      if (got <= 0) break;
      done += static_cast<uint64_t>(got);
      if (got < wanted) break;
    }
    return static_cast<int64_t>(done);
  };
  return reader;
}

// Whether dosPath is directory or lies below it; DOS names match in either case.
bool LiesIn(std::string_view directory, std::string_view dosPath) {
  if (dosPath.size() <= directory.size()) return false;
  for (size_t k = 0; k < directory.size(); ++k)
    if (UpperAscii(directory[k]) != UpperAscii(dosPath[k])) return false;
  return directory.back() == '\\' || dosPath[directory.size()] == '\\';
}

// The path of its own an image held in a file gets on its drive: below the
// drive's current directory (where the walk met the outermost file) the
// chain from there, each name as its DOS path gives it; a name no host
// path could take as a part ("", ".", "..") becomes "_".
std::string HeldPathOf(const DriveRecord& drive, std::string_view dosPath) {
  const bool belowCurrent = LiesIn(drive.DosPath, dosPath);
  std::string path = belowCurrent ? drive.Path : drive.Root;
  std::string_view rest = dosPath.substr(belowCurrent ? drive.DosPath.size() : std::min<size_t>(dosPath.size(), 3));
  while (!rest.empty()) {
    if (rest.front() == '\\') {
      rest.remove_prefix(1);
      continue;
    }
    const size_t end = std::min(rest.find('\\'), rest.size());
    std::string_view name = rest.substr(0, end);
    if (name == "." || name == "..") name = "_";
    if (path.back() != '/') path += '/';
    for (const char c : name) path += c == '/' ? '_' : c;
    rest.remove_prefix(end);
  }
  return path;
}

}  // namespace

HeldImageShown ShowImageIn(int handle, std::string_view dosPath) {
  EnsureDrives();
  if (dosPath.size() + RoomForName > LongestPath) return HeldImageShown::PathTooLong;
  DriveRecord* drive = dosPath.size() >= 2 && dosPath[1] == ':' ? DriveOf(dosPath[0]) : &CurrentDrive();
  if (drive == nullptr) return HeldImageShown::NoImage;
  int error = 0;
  DiskImagePtr image = OpenHeldDiskImage(ReaderOfHandle(handle), error);
  if (image == nullptr) return error != 0 || ReadFailed(handle) ? HeldImageShown::Unreadable : HeldImageShown::NoImage;
  ShowHeldImage(*drive, HeldPathOf(*drive, dosPath), std::string(dosPath), std::move(image), FileTimeOf(handle));
  return HeldImageShown::Shown;
}

void HideImageIn(std::string_view dosPath) {
  EnsureDrives();
  DriveRecord* drive = dosPath.size() >= 2 && dosPath[1] == ':' ? DriveOf(dosPath[0]) : &CurrentDrive();
  if (drive == nullptr) return;
  const std::optional<HeldImageRoot> held = HeldImageAbove(*drive, dosPath);
  if (!held || held->dosPath.size() != dosPath.size()) return;
  ForgetSnapshotsInside(held->path);
  ForgetHeldImage(held->path);
}
