#include "platform/host_path_of.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/linux/drives/held_images.h"
#include "platform/linux/drives/directory_snapshot.h"
#include "platform/linux/base/dos_names.h"
#include "platform/linux/dos_paths.h"
#include "platform/linux/drives/drive_table.h"
#include "platform/linux/drives/host_paths.h"
#include "platform/linux/drives/image_drive.h"
#include "platform/linux/drives/met_images.h"
#include "platform/linux/drives/recorded_drive.h"
#include "platform/linux/drives/snapshot_cache.h"
#include "run/dot_names.h"

namespace {

// A host path made absolute with links resolved, as the drives' own host
// directories are, but for its last name: a link to a file is listed under
// its own name.
std::optional<std::string> RealHostPath(std::string_view hostPath) {
  std::string path(hostPath);
  if (path.empty()) return std::nullopt;
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (name.empty() || IsDotName(name)) {
    directory = path;
    name.clear();
  }
  char resolved[PATH_MAX];
  if (realpath(directory.c_str(), resolved) == nullptr) return std::nullopt;
  return name.empty() ? std::string(resolved) : JoinHostPath(resolved, name);
}

// The drive whose host directory holds the path most closely.
DriveRecord* DriveHolding(std::string_view hostPath) {
  DriveRecord* best = nullptr;
  for (DriveRecord& drive : DriveTable.drives)
    if (KindOf(drive) == DriveKind::HostDirectory && IsHostAncestorOrSelf(drive.Root, hostPath) &&
        (best == nullptr || drive.Root.size() > best->Root.size()))
      best = &drive;
  return best;
}

// What a DOS path names on its drive: the drive, and the path there (for
// a host directory the host path). A final backslash names a directory only.
struct NamedPath {
  DriveRecord* drive = nullptr;
  std::string path;
};

std::optional<NamedPath> Named(std::string_view dosPath) {
  EnsureDrives();
  if (dosPath.empty()) return std::nullopt;
  if (const std::optional<ResolvedDirectory> directory = ResolveDirectory(dosPath))
    return NamedPath{directory->drive, directory->path};
  const std::optional<NamedFile> file = FindNamedFile(dosPath);
  if (!file) return std::nullopt;
  return NamedPath{file->directory.drive, JoinHostPath(file->directory.path, file->entry->HostName)};
}

// The image file on a host drive that a path lies strictly inside (an image
// entered there with TROVEX_IMAGES=enter): the outermost of its ancestors
// that is inside one, as an image inside an image is a file.
std::optional<std::string> ImageFileHolding(const std::string& hostPath) {
  std::optional<std::string> image;
  for (std::string_view at = ParentOf(hostPath); InsideMetImage(std::string(at)); at = ParentOf(at)) {
    image = std::string(at);
    if (at == "/") break;
  }
  return image;
}

// Where a path on a recorded drive was on the host, as the catalog has it.
std::optional<RecordedHostPlace> RecordedPlace(const std::optional<NamedPath>& named) {
  if (!named || KindOf(*named->drive) != DriveKind::Recorded) return std::nullopt;
  return RecordedHostPlaceOf(*named->drive, named->path);
}

}  // namespace

std::optional<std::string> HostPathOf(std::string_view dosPath) {
  const std::optional<NamedPath> named = Named(dosPath);
  if (const std::optional<RecordedHostPlace> recorded = RecordedPlace(named)) {
    if (recorded->HostPath.empty()) return std::nullopt;
    std::string hostPath = recorded->HostPath;
    if (dosPath.back() != '\\' && hostPath.size() > 1 && hostPath.back() == '/') hostPath.pop_back();
    return hostPath;
  }
  // What lies on an image held in an archive has no host path of its own.
  if (!named || KindOf(*named->drive) != DriveKind::HostDirectory || ImageFileHolding(named->path) ||
      InsideHeldImage(*named->drive, named->path))
    return std::nullopt;
  std::string hostPath = named->path;
  // A directory's host path ends as its DOS path does; an image file shown
  // as a directory stays a file.
  if (dosPath.back() == '\\' && hostPath.back() != '/' && !InsideMetImage(hostPath)) hostPath += '/';
  return hostPath;
}

std::optional<std::string> ImageHolding(std::string_view dosPath) {
  const std::optional<NamedPath> named = Named(dosPath);
  if (!named) return std::nullopt;
  if (const std::optional<RecordedHostPlace> recorded = RecordedPlace(named)) {
    if (recorded->Image.empty()) return std::nullopt;
    return recorded->Image;
  }
  if (const auto* image = std::get_if<ImageSource>(&named->drive->Source)) return image->File;
  return ImageFileHolding(named->path);
}

std::optional<std::string> DosPathOf(std::string_view hostPath) {
  EnsureDrives();
  // A recorded drive's host directory may not be there now: its names are the catalog's.
  if (!CatalogsOfDrives().empty()) return RecordedDosPathOf(NormalisedPath(hostPath));
  const std::optional<std::string> real = RealHostPath(hostPath);
  DriveRecord* drive = real ? DriveHolding(*real) : nullptr;
  if (drive == nullptr) return std::nullopt;
  // Name by name from the drive's root, each host name by the DOS name its
  // directory lists it under.
  std::string dosPath = std::string(1, drive->Letter) + ":\\";
  std::string at = drive->Root;
  std::string_view rest = std::string_view(*real).substr(drive->Root == "/" ? 1 : drive->Root.size());
  while (!rest.empty()) {
    if (rest.front() == '/') {
      rest.remove_prefix(1);
      continue;
    }
    const std::string_view hostName = rest.substr(0, rest.find('/'));
    rest.remove_prefix(hostName.size());
    const auto snapshot = LookUpSnapshot(DirectoryPlace{drive, dosPath, at}, Freshness::IfUnchanged);
    const SnapshotEntry* entry = snapshot == nullptr ? nullptr : FindHostName(*snapshot, hostName);
    if (entry == nullptr) return std::nullopt;
    if (!IsDriveRoot(dosPath)) dosPath += '\\';
    dosPath += entry->Name.view();
    at = JoinHostPath(at, hostName);
  }
  // tx must reach it by that path (no directory too deep on the way).
  if (!IsDriveRoot(dosPath) && HostPathOf(dosPath) != at) return std::nullopt;
  return dosPath;
}

HostPlace HostPlaceOf(std::string_view dosPath) {
  if (std::optional<std::string> host = HostPathOf(dosPath)) return {std::move(host), {}};
  std::optional<std::string> image = ImageHolding(dosPath);
  if (!image) return {};
  // The part of the path below the image: below its directory on a host
  // drive, below the root on a drive that is the image.
  std::string_view inside = dosPath.size() > 3 ? dosPath.substr(3) : std::string_view();
  if (const std::optional<std::string> imageDos = DosPathOf(*image)) {
    if (dosPath.size() > imageDos->size() + 1 && dosPath.starts_with(*imageDos) && dosPath[imageDos->size()] == '\\')
      inside = dosPath.substr(imageDos->size() + 1);
  }
  return {std::move(image), std::string(inside)};
}

std::optional<size_t> FileOnTheWay(std::string_view dosPath) {
  for (size_t end = dosPath.find('\\'); end != std::string_view::npos; end = dosPath.find('\\', end + 1)) {
    const std::string_view before = dosPath.substr(0, end);
    // A root, or the current directory of a drive ("C:").
    if (before.empty() || before.back() == ':') continue;
    if (ResolveDirectory(before)) continue;
    // Past a file, with more behind it; else nothing on the way further on.
    if (end + 1 < dosPath.size() && Named(before)) return end;
    return std::nullopt;
  }
  return std::nullopt;
}
