#include "platform/linux/dos_paths.h"

#include <algorithm>

#include "platform/disk.h"
#include "platform/linux/directory_snapshot.h"
#include "platform/linux/dos_names.h"
#include "platform/linux/pseudo_filesystems.h"

namespace {

// A directory is entered with room left for a backslash and a 12-character
// name, so every full path the program forms fits in 255 characters.
constexpr size_t LongestPath = 255;
constexpr size_t RoomForName = 1 + 12;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string RootOf(const DriveRecord& drive) { return std::string(1, drive.Letter) + ":\\"; }

std::string ParentHost(const std::string& hostPath) {
  const size_t slash = hostPath.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : hostPath.substr(0, slash);
}

std::string ParentDos(const std::string& dosPath) {
  const size_t slash = dosPath.rfind('\\');
  return slash <= 2 ? dosPath.substr(0, 3) : dosPath.substr(0, slash);
}

// The subdirectory of the DOS name in the directory; a fresh read when the
// cached one does not have it (it may be older than the name). The cached
// listing is taken as it is, as for files: the walk has just read it, and
// asking the directory's status first would cost a call per directory.
const SnapshotEntry* SubdirectoryOf(std::shared_ptr<const DirectorySnapshot>& snapshot, const ResolvedDirectory& at,
                                    std::string_view name) {
  snapshot = PresentSnapshot(at.hostPath, IsDriveRoot(at.dosPath));
  if (snapshot == nullptr) return nullptr;
  const SnapshotEntry* entry = FindDosName(*snapshot, name);
  if (entry == nullptr) {
    snapshot = ReadSnapshot(at.hostPath, IsDriveRoot(at.dosPath));
    if (snapshot == nullptr) return nullptr;
    entry = FindDosName(*snapshot, name);
  }
  return entry != nullptr && (entry->Attr & AttrDirectory) != 0 ? entry : nullptr;
}

bool EnterName(ResolvedDirectory& at, std::string_view name) {
  std::shared_ptr<const DirectorySnapshot> snapshot;
  const SnapshotEntry* entry = SubdirectoryOf(snapshot, at, name);
  if (entry == nullptr) return false;
  std::string dosPath = at.dosPath;
  if (!IsDriveRoot(dosPath)) dosPath += '\\';
  dosPath += entry->Name.view();
  if (dosPath.size() + RoomForName > LongestPath) return false;
  at.hostPath = JoinHostPath(at.hostPath, entry->HostName);
  at.dosPath = std::move(dosPath);
  return true;
}

// Where a path starting at the root begins to be resolved: at the drive's
// current directory when the path runs through it, so the walk's full paths
// need no lookups above the directory being scanned.
std::string_view StartOfAbsolute(ResolvedDirectory& at, std::string_view rest) {
  const DriveRecord& drive = *at.drive;
  at.dosPath = RootOf(drive);
  at.hostPath = drive.HostRoot;
  const std::string_view current = std::string_view(drive.DosPath).substr(3);  // below the root
  if (current.empty() || rest.size() < current.size() || rest.substr(0, current.size()) != current) return rest;
  if (rest.size() > current.size() && !IsSeparator(rest[current.size()])) return rest;
  at.dosPath = drive.DosPath;
  at.hostPath = drive.HostPath;
  return rest.substr(current.size());
}

}  // namespace

bool IsDriveRoot(std::string_view dosPath) { return dosPath.size() == 3; }

std::optional<ResolvedDirectory> ResolveDirectory(std::string_view dosPath) {
  ResolvedDirectory at;
  at.drive = &CurrentDrive();
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') {
    at.drive = DriveOf(rest[0]);
    if (at.drive == nullptr) return std::nullopt;
    rest.remove_prefix(2);
  }
  if (!rest.empty() && IsSeparator(rest.front())) {
    rest = StartOfAbsolute(at, rest.substr(1));
  } else {
    at.dosPath = at.drive->DosPath;
    at.hostPath = at.drive->HostPath;
  }
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (IsDriveRoot(at.dosPath)) continue;
      at.dosPath = ParentDos(at.dosPath);
      at.hostPath = ParentHost(at.hostPath);
      continue;
    }
    const Text<12> name = ShortComponent(component);
    if (name.empty() || !EnterName(at, name.view())) return std::nullopt;
  }
  return at;
}

SplitPath SplitFilePath(std::string_view dosPath) {
  size_t last = dosPath.size();
  for (size_t k = 0; k < dosPath.size(); ++k)
    if (IsSeparator(dosPath[k])) last = k;
  if (last < dosPath.size()) return {dosPath.substr(0, last + 1), dosPath.substr(last + 1)};
  if (dosPath.size() >= 2 && dosPath[1] == ':') return {dosPath.substr(0, 2), dosPath.substr(2)};
  return {std::string_view(), dosPath};
}

void EnterHostDirectory(DriveRecord& drive, std::string_view hostDir) {
  drive.DosPath = RootOf(drive);
  drive.HostPath = drive.HostRoot;
  if (!IsHostAncestorOrSelf(drive.HostRoot, hostDir)) return;
  std::string_view rest = hostDir.substr(drive.HostRoot == "/" ? 1 : drive.HostRoot.size());
  ResolvedDirectory at{&drive, drive.DosPath, drive.HostPath};
  while (!rest.empty()) {
    if (rest.front() == '/') { rest.remove_prefix(1); continue; }
    const size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view hostName = rest.substr(0, end);
    rest.remove_prefix(end);
    const auto snapshot = CachedSnapshot(at.hostPath, IsDriveRoot(at.dosPath));
    const SnapshotEntry* entry = snapshot == nullptr ? nullptr : FindHostName(*snapshot, hostName);
    if (entry == nullptr || (entry->Attr & AttrDirectory) == 0 || !EnterName(at, entry->Name.view())) return;
  }
  if (!CanEnterHostDirectory(at.hostPath.c_str())) return;
  drive.DosPath = at.dosPath;
  drive.HostPath = at.hostPath;
}
