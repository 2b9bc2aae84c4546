/*
 * Answers requests for a directory from snapshots read earlier, and reads through the drive's
 * services when none fits. A lookup matches volume, path and root flag, and the freshness asked
 * for decides whether the match must first prove unchanged. A new read enters the cache, which
 * then drops the oldest snapshots off the kept places. Beside the cache, one snapshot can be
 * handed over for a single taking, and a read discards it.
 */
#include "platform/linux/drives/snapshot_cache.h"

#include <algorithm>

#include "platform/linux/drives/drive_kinds.h"
#include "platform/linux/drives/host_paths.h"
#include "platform/linux/drives/pseudo_filesystems.h"

namespace {

// Snapshots of directories off the kept places that the cache keeps.
constexpr size_t OtherSnapshotsKept = 4;

std::vector<std::shared_ptr<const DirectorySnapshot>> Cache;
// A place whose directories are kept; path empty for a slot never set.
struct KeptPlace {
  const void* volume = nullptr;
  std::string path;
};
std::vector<KeptPlace> Kept;
std::shared_ptr<const DirectorySnapshot> Entered;

bool Shows(const DirectorySnapshot& snapshot, const void* volume, const std::string& path, bool driveRoot) {
  return snapshot.Volume == volume && snapshot.Path == path && snapshot.DriveRoot == driveRoot;
}

// Ancestors count too: with /a/b kept, the snapshots of /, /a and /a/b stay, while /a/b/c counts
// against the limit.
bool OnKeptPlace(const DirectorySnapshot& snapshot) {
  for (const KeptPlace& place : Kept)
    if (place.volume == snapshot.Volume && !place.path.empty() && IsHostAncestorOrSelf(snapshot.Path, place.path))
      return true;
  return false;
}

void Remember(std::shared_ptr<const DirectorySnapshot> snapshot) {
  // The older snapshot of the same directory goes first, so the cache holds one for each and the
  // new one stands last, as the newest.
  std::erase_if(
      Cache, [&](const auto& cached) { return Shows(*cached, snapshot->Volume, snapshot->Path, snapshot->DriveRoot); });
  Cache.push_back(std::move(snapshot));
  size_t others = 0;
  for (const auto& cached : Cache)
    if (!OnKeptPlace(*cached)) ++others;
  // Erases from the front, the oldest first: with six others, the first two go. Callers still
  // holding one keep it alive through their shared pointer.
  for (auto k = Cache.begin(); k != Cache.end() && others > OtherSnapshotsKept;) {
    if (OnKeptPlace(**k)) {
      ++k;
      continue;
    }
    k = Cache.erase(k);
    --others;
  }
}

// The snapshot of the directory's parent when it is cached (the walk has
// just come from there); none for a root.
const DirectorySnapshot* CachedParentOf(const void* volume, const std::string& path) {
  if (path == "/" || path.empty()) return nullptr;
  const std::string_view parent = ParentOf(path);
  for (const auto& cached : Cache)
    if (cached->Volume == volume && cached->Path == parent) return cached.get();
  return nullptr;
}

std::shared_ptr<const DirectorySnapshot> Read(const DirectoryPlace& place) {
  Entered.reset();
  const DriveKind kind = KindAt(*place.drive, place.path);
  const DriveServices& services = ServicesOf(kind);
  const void* volume = services.VolumeOf(*place.drive);
  // The parent is a bare pointer into the cache, so it must be used before Remember, which may
  // erase that snapshot.
  std::shared_ptr<DirectorySnapshot> snapshot = services.ReadDirectory(place, CachedParentOf(volume, place.path));
  if (snapshot == nullptr) return nullptr;
  snapshot->Volume = volume;
  Remember(snapshot);
  return snapshot;
}

}  // namespace

std::shared_ptr<const DirectorySnapshot> LookUpSnapshot(const DirectoryPlace& place, Freshness freshness) {
  if (freshness != Freshness::Fresh) {
    const void* volume = ServicesOf(KindOf(*place.drive)).VolumeOf(*place.drive);
    for (const auto& cached : Cache) {
      if (!Shows(*cached, volume, place.path, IsDriveRoot(place.dosPath))) continue;
      // A snapshot found changed ends the search, and the read below replaces it.
      if (freshness == Freshness::AsCached || ServicesOf(KindOf(*cached)).Unchanged(*cached)) return cached;
      break;
    }
  }
  return Read(place);
}

void HandOverEntered(std::shared_ptr<const DirectorySnapshot> snapshot) { Entered = std::move(snapshot); }

std::shared_ptr<const DirectorySnapshot> TakeEntered(const DirectoryPlace& place) {
  // Taken out before the comparison, so a snapshot for another place is dropped as well.
  std::shared_ptr<const DirectorySnapshot> entered = std::move(Entered);
  Entered.reset();
  const void* volume = ServicesOf(KindOf(*place.drive)).VolumeOf(*place.drive);
  if (entered == nullptr || !Shows(*entered, volume, place.path, IsDriveRoot(place.dosPath))) return nullptr;
  return entered;
}

void ForgetEnteredSnapshot() { Entered.reset(); }

void KeepSnapshotsOn(size_t slot, const void* volume, std::string_view path) {
  if (Kept.size() <= slot) Kept.resize(slot + 1);
  // Moving a place trims nothing by itself; the next Remember applies the new places.
  Kept[slot].volume = volume;
  Kept[slot].path.assign(path);  // in the room it had: no allocation at each change of directory
}

void ForgetSnapshotsInside(std::string_view path) {
  Entered.reset();
  // The reverse direction of OnKeptPlace: for /a, both /a and /a/b go but / stays, whatever their
  // volume.
  std::erase_if(Cache, [&](const auto& cached) { return IsHostAncestorOrSelf(path, cached->Path); });
}

void ForgetSnapshots() {
  Entered.reset();
  Cache.clear();
  Kept.clear();
  ForgetMounts();
}
