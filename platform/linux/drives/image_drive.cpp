#include "platform/linux/drives/image_drive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/disk.h"
#include "platform/linux/images/disk_image.h"
#include "platform/linux/base/dos_errors.h"
#include "platform/linux/base/host_status.h"
#include "platform/linux/drives/held_images.h"
#include "platform/linux/drives/host_paths.h"
#include "platform/linux/drives/image_loop_guard.h"
#include "platform/linux/drives/met_images.h"
#include "platform/linux/drives/read_errors.h"
#include "platform/process.h"
#include "platform/linux/base/dos_names.h"

namespace {

constexpr uint16_t FileNotFound = 2;
constexpr uint16_t AccessDenied = 5;
// Handles of files in images lie far above any descriptor of the host, so
// they never meet the host's own.
constexpr int FirstHandle = 1 << 30;

// The image a path of a drive lies in, and the path inside it.
std::optional<ImagePlace> PlaceOf(const DriveRecord& drive, const std::string& path) {
  if (AnyHeldImage())
    if (std::optional<ImagePlace> held = HeldImageAt(drive, path)) return held;
  if (const auto* own = std::get_if<ImageSource>(&drive.Source))
    return ImagePlace{own->Image, path, own->File, std::nullopt};
  return MetImageAt(path);
}

// One directory of an image on the way down from its root.
struct Level {
  std::shared_ptr<const ImageDirectory> directory;
  std::vector<uint64_t> starts;  // where it and the directories above it begin
  PackedTime time = 0;           // of its entry in its parent
};

// A failed read of the image is left for TakeReadError, which reports it.
Level ReadLevel(DiskImage& image, const std::vector<ImageRun>& runs, bool root, Level level) {
  auto directory = std::make_shared<ImageDirectory>();
  int ignored = 0;
  ReadImageDirectory(image, runs, root, *directory, ignored);
  level.directory = std::move(directory);
  level.starts.push_back(runs.empty() ? 0 : runs.front().offset);
  return level;
}

Level RootLevel(DiskImage& image, PackedTime time) {
  Level level;
  level.time = time;
  return ReadLevel(image, RootRuns(image), true, std::move(level));
}

// The subdirectory of a name, at inner (its path in the image); none for a
// file, for a directory that begins where it or one above it begins (a
// loop of a damaged image), or for one entered by too many paths (above).
std::optional<Level> Descend(DiskImage& image, const std::string& file, const Level& at, std::string_view name,
                             std::string_view inner) {
  const ImageEntry* entry = FindNamed(at.directory->Entries, at.directory->FirstNamed, name);
  if (entry == nullptr || (entry->Attr & AttrDirectory) == 0) return std::nullopt;
  const std::vector<ImageRun> runs = RunsOf(image, *at.directory, *entry);
  const uint64_t start = runs.empty() ? 0 : runs.front().offset;
  if (std::find(at.starts.begin(), at.starts.end(), start) != at.starts.end()) return std::nullopt;
  // A directory without data holds nothing to walk again.
  if (LengthOf(runs) != 0 && !MayEnterBy(file, start, inner, at.starts.back(), name)) return std::nullopt;
  Level level;
  level.starts = at.starts;
  level.time = entry->Time;
  return ReadLevel(image, runs, false, std::move(level));
}

PackedTime FileTime(const ImagePlace& place) {
  if (place.time) return *place.time;
  struct stat info;
  return stat(place.file.c_str(), &info) == 0 ? PackedLocalTime(info.st_mtim.tv_sec) : 0;
}

// The directory at an inner path, from the parent's snapshot when it is at
// hand, else down from the root.
std::optional<Level> LevelAt(const ImagePlace& place, const DirectorySnapshot* parent) {
  if (place.inner == "/") return RootLevel(*place.image, FileTime(place));
  const std::string_view name = std::string_view(place.inner).substr(place.inner.rfind('/') + 1);
  const auto* facts = parent != nullptr ? std::get_if<ImageDirectoryFacts>(&parent->Facts) : nullptr;
  if (facts != nullptr && facts->Image == place.image && facts->Directory != nullptr) {
    Level at{facts->Directory, facts->Starts, 0};
    return Descend(*place.image, place.file, at, name, place.inner);
  }
  std::optional<Level> level = RootLevel(*place.image, 0);
  std::string_view rest = std::string_view(place.inner).substr(1);
  while (level && !rest.empty()) {
    const size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view inner = std::string_view(place.inner).substr(0, place.inner.size() - rest.size() + end);
    level = Descend(*place.image, place.file, *level, rest.substr(0, end), inner);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return level;
}

SnapshotEntry SnapshotEntryOf(const ImageEntry& from) {
  SnapshotEntry entry;
  entry.Name = from.Name;
  entry.Attr = from.Attr;
  entry.Time = from.Time;
  entry.Size = (from.Attr & AttrDirectory) != 0 ? 0 : from.ByteSize;
  return entry;
}

std::shared_ptr<DirectorySnapshot> ReadDirectory(const DirectoryPlace& at, const DirectorySnapshot* parent) {
  const std::string& path = at.path;
  const bool driveRoot = IsDriveRoot(at.dosPath);
  const std::optional<ImagePlace> place = PlaceOf(*at.drive, path);
  if (!place) return nullptr;
  TakeReadError(*place->image);
  const std::optional<Level> level = LevelAt(*place, parent);
  if (const int error = TakeReadError(*place->image); error != 0) ReportReadFailure(at.dosPath, error);
  if (!level) return nullptr;
  const ImageDirectory& directory = *level->directory;
  auto snapshot = std::make_shared<DirectorySnapshot>();
  snapshot->Path = path;
  snapshot->DosPath = at.dosPath;
  snapshot->DriveRoot = driveRoot;
  snapshot->ReadOnlyVolume = true;
  snapshot->Facts = ImageDirectoryFacts{place->image, level->directory, level->starts};
  if (!driveRoot) {
    // "." and ".." as the directory records them; where it has none (the
    // root of an image entered from a host drive, a damaged directory),
    // with the time of the directory's entry.
    for (const char* dot : {".", ".."}) {
      const auto stored =
          std::find_if(directory.Entries.begin(), directory.Entries.begin() + static_cast<long>(directory.FirstNamed),
                       [&](const ImageEntry& e) { return e.Name == dot; });
      SnapshotEntry entry;
      entry.Name = dot;
      entry.Attr = AttrDirectory;
      entry.Time =
          stored != directory.Entries.begin() + static_cast<long>(directory.FirstNamed) ? stored->Time : level->time;
      snapshot->Entries.push_back(entry);
    }
    snapshot->FirstNamed = 2;
  }
  // The name of each entry on its source is its DOS name.
  const size_t named = directory.Entries.size() - directory.FirstNamed;
  char* store = HostNameStore(*snapshot, named * 13 + 1);
  for (size_t k = directory.FirstNamed; k < directory.Entries.size(); ++k) {
    SnapshotEntry& entry = snapshot->Entries.emplace_back(SnapshotEntryOf(directory.Entries[k]));
    std::memcpy(store, entry.Name.room, entry.Name.count);
    entry.HostName.text = store;
    entry.HostName.size = entry.Name.count;
    store += entry.Name.count;
    *store++ = '\0';
  }
  return snapshot;
}

// An image does not change under the drive: it is read-only.
bool Unchanged(const DirectorySnapshot&) { return true; }
bool MayEnter(const DirectorySnapshot&) { return true; }

int CanEnter(const DriveRecord& drive, const std::string& path) {
  const std::optional<ImagePlace> place = PlaceOf(drive, path);
  return place && LevelAt(*place, nullptr).has_value() ? 0 : ENOENT;
}

void Entered(const DriveRecord&, const std::string&) {}
bool FillDetails(const DirectorySnapshot&, const SnapshotEntry&) { return true; }

// The files open in images, by handle.
struct ImageFile {
  std::shared_ptr<DiskImage> image;
  std::vector<ImageRun> runs;
};
std::unordered_map<int, ImageFile> Files;
int NextHandle = FirstHandle;

OpenedFile Open(const DirectorySnapshot& snapshot, const SnapshotEntry& entry) {
  OpenedFile file;
  const ImageDirectoryFacts& facts = std::get<ImageDirectoryFacts>(snapshot.Facts);
  const size_t index = static_cast<size_t>(&entry - snapshot.Entries.data());
  const ImageDirectory* directory = facts.Directory.get();
  if (directory == nullptr || index < snapshot.FirstNamed || index >= snapshot.Entries.size()) {
    file.error = FileNotFound;
    return file;
  }
  const ImageEntry& from = directory->Entries[directory->FirstNamed + index - snapshot.FirstNamed];
  if ((from.Attr & AttrDirectory) != 0) {
    file.error = AccessDenied;
    return file;
  }
  DiskImage& image = *facts.Image;
  TakeReadError(image);
  ImageFile opened{facts.Image, RunsOf(image, *directory, from)};
  if (const int error = TakeReadError(image); error != 0) {
    // The file allocation table could not be read: the file ends there.
    std::string dosPath = snapshot.DosPath;
    if (!snapshot.DriveRoot) dosPath += '\\';
    ReportReadFailure(dosPath + std::string(entry.Name.view()), error);
  }
  file.size = static_cast<int64_t>(LengthOf(opened.runs));
  file.handle = NextHandle++;
  if (NextHandle == INT32_MAX) NextHandle = FirstHandle;
  Files[file.handle] = std::move(opened);
  return file;
}

int32_t ReadAt(int handle, uint8_t* buffer, int32_t count, int64_t position, int& hostError) {
  const auto file = Files.find(handle);
  if (file == Files.end() || count <= 0 || position < 0) return 0;
  DiskImage& image = *file->second.image;
  TakeReadError(image);
  const int64_t got =
      ReadImageRuns(image, file->second.runs, static_cast<uint64_t>(position), buffer, static_cast<uint64_t>(count));
  // A failed read, or data placed beyond the end of a cut image; the caller
  // reports it, with what was read before it.
  hostError = TakeReadError(image);
  return got < 0 ? 0 : static_cast<int32_t>(got);
}

int Close(int handle) {
  Files.erase(handle);
  return 0;
}

// The image of an image drive; nullptr for a host drive, whose met images
// lie on the host's paths.
const DiskImage* OwnImage(const DriveRecord& drive) {
  const auto* own = std::get_if<ImageSource>(&drive.Source);
  return own != nullptr ? own->Image.get() : nullptr;
}

uint32_t AllocationUnit(const DriveRecord& drive) {
  const DiskImage* image = OwnImage(drive);
  return image == nullptr ? 0 : ImageAllocationUnit(*image);
}

// An image drive is a source of its own; an image met on a host drive lies
// on the host's paths.
const void* VolumeOf(const DriveRecord& drive) { return OwnImage(drive); }

// Nothing in an image changes while its file does not.
std::optional<HostIdentity> Identity(const DirectorySnapshot& snapshot, const SnapshotEntry*) {
  const ImageDirectoryFacts& facts = std::get<ImageDirectoryFacts>(snapshot.Facts);
  struct stat info;
  if (facts.Image == nullptr || !ImageFileStatus(*facts.Image, info)) return std::nullopt;
  return IdentityOfStatus(info);
}

}  // namespace

const DriveServices ImageServices = {
    ReadDirectory, Unchanged, MayEnter, CanEnter,       Entered,  FillDetails,
    Open,          ReadAt,    Close,    AllocationUnit, VolumeOf, Identity,
};

std::shared_ptr<DiskImage> OpenImageFile(const std::string& hostFile, int partition, int& error) {
  return OpenDiskImage(hostFile, partition, &error);
}
