#include "platform/host_path_of.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/linux/directory_snapshot.h"
#include "platform/linux/host_paths.h"
#include "platform/linux/dos_names.h"
#include "platform/linux/dos_paths.h"
#include "platform/linux/drive_table.h"
#include "platform/linux/snapshot_cache.h"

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
  if (name.empty() || name == "." || name == "..") {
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
    if (drive.Kind == DriveKind::HostDirectory && IsHostAncestorOrSelf(drive.Root, hostPath) &&
        (best == nullptr || drive.Root.size() > best->Root.size()))
      best = &drive;
  return best;
}

}  // namespace

std::optional<std::string> HostPathOf(std::string_view dosPath) {
  EnsureDrives();
  if (dosPath.empty()) return std::nullopt;
  const bool directoryOnly = dosPath.back() == '\\';
  if (const std::optional<ResolvedDirectory> directory = ResolveDirectory(dosPath)) {
    if (directory->drive->Kind != DriveKind::HostDirectory) return std::nullopt;
    std::string hostPath = directory->path;
    if (directoryOnly && hostPath.back() != '/') hostPath += '/';
    return hostPath;
  }
  if (directoryOnly) return std::nullopt;
  const SplitPath split = SplitFilePath(dosPath);
  const std::optional<ResolvedDirectory> directory = ResolveDirectory(split.directory);
  const Text<12> name = ShortComponent(split.name);
  if (!directory || directory->drive->Kind != DriveKind::HostDirectory || name.empty()) return std::nullopt;
  const auto snapshot = LookUpSnapshot(*directory->drive, directory->path, IsDriveRoot(directory->dosPath), Freshness::IfUnchanged);
  const SnapshotEntry* entry = snapshot == nullptr ? nullptr : FindDosName(*snapshot, name.view());
  if (entry == nullptr) return std::nullopt;
  return JoinHostPath(directory->path, entry->HostName);
}

std::optional<std::string> DosPathOf(std::string_view hostPath) {
  EnsureDrives();
  const std::optional<std::string> real = RealHostPath(hostPath);
  const DriveRecord* drive = real ? DriveHolding(*real) : nullptr;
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
    const auto snapshot = LookUpSnapshot(*drive, at, IsDriveRoot(dosPath), Freshness::IfUnchanged);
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
