#include "platform/linux/drives/directory_steps.h"

#include "platform/disk.h"
#include "platform/linux/drives/drive_kinds.h"
#include "platform/linux/drives/snapshot_cache.h"

namespace {

// A directory is entered with room left for a backslash and a 12-character
// name, so every full path the program forms fits in 255 characters.
constexpr size_t LongestPath = 255;
constexpr size_t RoomForName = 1 + 12;

// The subdirectory of the DOS name in the directory.
const SnapshotEntry* SubdirectoryOf(std::shared_ptr<const DirectorySnapshot>& snapshot, const ResolvedDirectory& at,
                                    std::string_view name) {
  const SnapshotEntry* entry = EntryNamed(snapshot, at, name);
  return entry != nullptr && (entry->Attr & AttrDirectory) != 0 ? entry : nullptr;
}

}  // namespace

const SnapshotEntry* EntryNamed(std::shared_ptr<const DirectorySnapshot>& snapshot, const ResolvedDirectory& at,
                                std::string_view name) {
  snapshot = LookUpSnapshot(at, Freshness::AsCached);
  if (snapshot == nullptr) return nullptr;
  const SnapshotEntry* entry = FindDosName(*snapshot, name);
  if (entry == nullptr) {
    snapshot = LookUpSnapshot(at, Freshness::Fresh);
    if (snapshot == nullptr) return nullptr;
    entry = FindDosName(*snapshot, name);
  }
  return entry;
}

std::string RootOf(const DriveRecord& drive) { return std::string(1, drive.Letter) + ":\\"; }

bool EnterName(ResolvedDirectory& at, std::string_view name, std::string* tooLong) {
  std::shared_ptr<const DirectorySnapshot> snapshot;
  const SnapshotEntry* entry = SubdirectoryOf(snapshot, at, name);
  if (entry == nullptr) return false;
  // Both paths grow in place: the walk enters a directory per directory.
  const bool root = IsDriveRoot(at.dosPath);
  if (at.dosPath.size() + (root ? 0 : 1) + entry->Name.view().size() + RoomForName > LongestPath) {
    if (tooLong != nullptr) *tooLong = at.dosPath + (root ? "" : "\\") + std::string(entry->Name.view());
    return false;
  }
  if (!root) at.dosPath += '\\';
  at.dosPath += entry->Name.view();
  if (at.path.empty() || at.path.back() != '/') at.path += '/';
  at.path += entry->HostName.view();
  return true;
}

void KeepCurrentDirectory(const DriveRecord& drive) {
  KeepSnapshotsOn(static_cast<size_t>(&drive - DriveTable.drives.data()), ServicesOf(KindOf(drive)).VolumeOf(drive),
                  drive.Path);
}
