#include "platform/linux/drives/image_drive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/disk.h"
#include "platform/linux/images/disk_image.h"
#include "platform/linux/base/dos_errors.h"
#include "platform/linux/drives/environment_settings.h"
#include "platform/linux/drives/host_paths.h"
#include "platform/linux/drives/read_errors.h"
#include "platform/process.h"

namespace {

constexpr uint16_t FileNotFound = 2;
constexpr uint16_t AccessDenied = 5;
// Handles of files in images lie far above any descriptor of the host, so
// they never meet the host's own.
constexpr int FirstHandle = 1 << 30;

bool EnterImages = false;

// The images met on host drives, by the host path of their file. Only the
// most recently used few stay open; the others are opened again when the
// walk comes back to them.
constexpr size_t MetImagesOpen = 8;
struct MetImage {
  std::shared_ptr<DiskImage> image;
};
std::unordered_map<std::string, MetImage> Met;
std::vector<std::string> OpenOrder;  // the files of the images open, the most recently used last

// The paths by which each directory of an image was entered, by the host
// file of the image and where the directory begins. A directory recorded
// under several names (a tool that found it twice in its source, a
// cross-linked entry of a damaged image) is walked by each path; but a
// chain of such directories would make the walk grow as a power of its
// length. So a new path enters a directory through an entry not followed
// into it yet or, through one already followed, while its paths number
// fewer than those entries plus 16: its visits stay below the entries that
// name it plus 16, and the walk grows with the image. An image met on a
// host drive forgets them once it is closed: the walk has left it.
struct EnteredDirectory {
  std::unordered_set<std::string> paths;    // inner paths that entered it
  std::unordered_set<std::string> entries;  // the entries followed into it: parent's start and name
};
std::unordered_map<std::string, std::unordered_map<uint64_t, EnteredDirectory>> EnteredPaths;
constexpr size_t PathsBeyondEntries = 16;

std::shared_ptr<DiskImage> ImageOf(const std::string& file, MetImage& met) {
  if (met.image == nullptr) met.image = OpenImageFile(file);
  std::erase(OpenOrder, file);
  if (met.image != nullptr) OpenOrder.push_back(file);
  while (OpenOrder.size() > MetImagesOpen) {
    Met[OpenOrder.front()].image.reset();
    EnteredPaths.erase(OpenOrder.front());
    OpenOrder.erase(OpenOrder.begin());
  }
  return met.image;
}

// The image a path of a drive lies in, and the path inside it.
struct Place {
  std::shared_ptr<DiskImage> image;
  std::string inner;  // "/" or "/UTIL/OLD"
  std::string file;   // the host file of the image
};

std::optional<Place> PlaceOf(const DriveRecord& drive, const std::string& path) {
  if (drive.Kind == DriveKind::Image) return Place{drive.Image, path, drive.ImageFile};
  for (std::string_view at = path;; at = ParentOf(at)) {
    const auto met = Met.find(std::string(at));
    if (met != Met.end()) {
      std::shared_ptr<DiskImage> image = ImageOf(met->first, met->second);
      if (image == nullptr) return std::nullopt;
      const std::string inner = path.size() == at.size() ? "/" : path.substr(at.size());
      return Place{std::move(image), inner, met->first};
    }
    if (at == "/" || at.empty()) return std::nullopt;
  }
}

// One directory of an image on the way down from its root.
struct Level {
  std::shared_ptr<const ImageDirectory> directory;
  std::vector<uint64_t> starts;  // where it and the directories above it begin
  int32_t time = 0;              // of its entry in its parent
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

Level RootLevel(DiskImage& image, int32_t time) {
  Level level;
  level.time = time;
  return ReadLevel(image, RootRuns(image), true, std::move(level));
}

const ImageEntry* NamedEntry(const ImageDirectory& directory, std::string_view name) {
  const auto begin = directory.Entries.begin() + static_cast<long>(directory.FirstNamed);
  const auto found = std::lower_bound(begin, directory.Entries.end(), name,
                                      [](const ImageEntry& e, std::string_view n) { return e.Name.view() < n; });
  return found != directory.Entries.end() && found->Name == name ? &*found : nullptr;
}

// Whether the directory beginning at start may be entered by the inner
// path, through the entry of that name in the directory beginning at
// parent.
bool MayEnterBy(const std::string& file, uint64_t start, std::string_view inner, uint64_t parent,
                std::string_view name) {
  EnteredDirectory& directory = EnteredPaths[file][start];
  std::string path(inner);
  if (directory.paths.contains(path)) return true;
  std::string through = std::to_string(parent) + '/';
  through += name;
  const bool newEntry = !directory.entries.contains(through);
  if (!newEntry && directory.paths.size() >= directory.entries.size() + PathsBeyondEntries) return false;
  directory.paths.insert(std::move(path));
  if (newEntry) directory.entries.insert(std::move(through));
  return true;
}

// The subdirectory of a name, at inner (its path in the image); none for a
// file, for a directory that begins where it or one above it begins (a
// loop of a damaged image), or for one entered by too many paths (above).
std::optional<Level> Descend(DiskImage& image, const std::string& file, const Level& at, std::string_view name,
                             std::string_view inner) {
  const ImageEntry* entry = NamedEntry(*at.directory, name);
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

int32_t FileTime(const std::string& file) {
  struct stat info;
  return stat(file.c_str(), &info) == 0 ? PackedLocalTime(info.st_mtim.tv_sec) : 0;
}

// The directory at an inner path, from the parent's snapshot when it is at
// hand, else down from the root.
std::optional<Level> LevelAt(const Place& place, const DirectorySnapshot* parent) {
  if (place.inner == "/") return RootLevel(*place.image, FileTime(place.file));
  const std::string_view name = std::string_view(place.inner).substr(place.inner.rfind('/') + 1);
  if (parent != nullptr && parent->Kind == DriveKind::Image && parent->Image.Image == place.image &&
      parent->Image.Directory != nullptr) {
    Level at{parent->Image.Directory, parent->Image.Starts, 0};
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
  entry.Size = (from.Attr & AttrDirectory) != 0 ? 0 : from.Size;
  return entry;
}

std::shared_ptr<DirectorySnapshot> ReadDirectory(const DirectoryPlace& at, const DirectorySnapshot* parent) {
  const std::string& path = at.path;
  const bool driveRoot = IsDriveRoot(at.dosPath);
  const std::optional<Place> place = PlaceOf(*at.drive, path);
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
  snapshot->Image.Image = place->image;
  snapshot->Image.Directory = level->directory;
  snapshot->Image.Starts = level->starts;
  if (!driveRoot) {
    // "." and ".." as the directory records them; where it has none (the
    // root of an image entered from a host drive, a damaged directory),
    // with the time of the directory's entry.
    for (const char* dot : {".", ".."}) {
      const auto stored = std::find_if(directory.Entries.begin(), directory.Entries.begin() + static_cast<long>(directory.FirstNamed),
                                       [&](const ImageEntry& e) { return e.Name == dot; });
      SnapshotEntry entry;
      entry.Name = dot;
      entry.Attr = AttrDirectory;
      entry.Time = stored != directory.Entries.begin() + static_cast<long>(directory.FirstNamed) ? stored->Time : level->time;
      snapshot->Entries.push_back(entry);
    }
    snapshot->FirstNamed = 2;
  }
  // The name of each entry on its source is its DOS name.
  const size_t named = directory.Entries.size() - directory.FirstNamed;
  snapshot->HostNames = std::make_unique<char[]>(named * 13 + 1);
  char* store = snapshot->HostNames.get();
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
  const std::optional<Place> place = PlaceOf(drive, path);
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
  const size_t index = static_cast<size_t>(&entry - snapshot.Entries.data());
  const ImageDirectory* directory = snapshot.Image.Directory.get();
  if (directory == nullptr || index < snapshot.FirstNamed || index >= snapshot.Entries.size()) {
    file.error = FileNotFound;
    return file;
  }
  const ImageEntry& from = directory->Entries[directory->FirstNamed + index - snapshot.FirstNamed];
  if ((from.Attr & AttrDirectory) != 0) {
    file.error = AccessDenied;
    return file;
  }
  DiskImage& image = *snapshot.Image.Image;
  TakeReadError(image);
  ImageFile opened{snapshot.Image.Image, RunsOf(image, *directory, from)};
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
  const int64_t got = ReadImageRuns(image, file->second.runs, static_cast<uint64_t>(position), buffer,
                                    static_cast<uint64_t>(count));
  // A failed read, or data placed beyond the end of a cut image; the caller
  // reports it, with what was read before it.
  hostError = TakeReadError(image);
  return got < 0 ? 0 : static_cast<int32_t>(got);
}

int Close(int handle) {
  Files.erase(handle);
  return 0;
}

uint32_t AllocationUnit(const DriveRecord& drive) {
  return drive.Image == nullptr ? 0 : ImageAllocationUnit(*drive.Image);
}

// An image drive is a source of its own; an image met on a host drive lies
// on the host's paths.
const void* VolumeOf(const DriveRecord& drive) { return drive.Image.get(); }

bool HasImageExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  return extension == "ISO" || extension == "IMG" || extension == "IMA" || extension == "VFD";
}

}  // namespace

const DriveServices ImageServices = {
    ReadDirectory, Unchanged, MayEnter, CanEnter, Entered, FillDetails, Open, ReadAt, Close, AllocationUnit, VolumeOf,
};

std::shared_ptr<DiskImage> OpenImageFile(const std::string& hostFile) {
  DiskImagePtr image = OpenDiskImage(hostFile);
  return std::shared_ptr<DiskImage>(image.release(), DiskImageDeleter{});
}

void StartImages() {
  EnterImages = SettingWord(EnvironmentSetting::Images) == "enter";
  Met.clear();
  OpenOrder.clear();
  EnteredPaths.clear();
}

bool InsideMetImage(const std::string& path) {
  if (Met.empty()) return false;
  for (std::string_view at = path;; at = ParentOf(at)) {
    if (Met.contains(std::string(at))) return true;
    if (at == "/" || at.empty()) return false;
  }
}

void ShowImagesAsDirectories(DirectorySnapshot& snapshot, const DriveServices& host) {
  if (!EnterImages) return;
  for (size_t k = snapshot.FirstNamed; k < snapshot.Entries.size(); ++k) {
    SnapshotEntry& entry = snapshot.Entries[k];
    if ((entry.Attr & AttrDirectory) != 0 || !HasImageExtension(entry.Name.view())) continue;
    const std::string file = JoinHostPath(snapshot.Path, entry.HostName);
    auto met = Met.find(file);
    if (met == Met.end()) {
      std::shared_ptr<DiskImage> image = OpenImageFile(file);
      if (image == nullptr) continue;
      met = Met.emplace(file, MetImage{std::move(image)}).first;
      ImageOf(met->first, met->second);  // keeps the number open bounded
    }
    if (!entry.DetailsKnown) host.FillDetails(snapshot, entry);
    entry.Attr = static_cast<uint8_t>(AttrDirectory | (entry.Attr & (AttrHidden | AttrReadOnly)));
    entry.Size = 0;
  }
}
