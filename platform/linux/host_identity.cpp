/*
 * Answers what stands on the host behind a DOS path, a find in progress or a drive's source.
 * Identities of paths and found entries come from a directory snapshot through the services of its
 * drive kind, while the state of a source is asked of the host directly at each call. The
 * functions given a DOS path or a drive letter set up the drives first; those given a host path or
 * an enumeration do not.
 */
#include "platform/host_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/base/dos_names.h"
#include "platform/linux/base/host_status.h"
#include "platform/linux/base/interrupted_calls.h"
#include "platform/linux/dos_paths.h"
#include "platform/linux/drives/drive_kinds.h"
#include "platform/linux/drives/host_paths.h"
#include "platform/linux/drives/pseudo_filesystems.h"
#include "platform/linux/drives/snapshot_cache.h"

namespace {

std::optional<HostIdentity> IdentityIn(const DirectorySnapshot& snapshot, const SnapshotEntry* entry) {
  return ServicesOf(KindOf(snapshot)).Identity(snapshot, entry);
}

// Whether the directory is the root of a mounted file system: the kernel
// says so where it can, else its device differs from its parent's.
bool IsMountRoot(const std::string& path) {
  struct statx extended;
  if (RetryInterrupted([&] { return statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &extended); }) == 0 &&
      (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
    return (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  struct stat own;
  struct stat parent;
  // The root is its own parent, so comparing devices would deny that it is a mount.
  if (path == "/") return true;
  return stat(path.c_str(), &own) == 0 && stat(std::string(ParentOf(path)).c_str(), &parent) == 0 &&
         own.st_dev != parent.st_dev;
}

}  // namespace

std::optional<HostIdentity> IdentityOf(std::string_view dosPath) {
  EnsureDrives();
  if (dosPath.empty()) return std::nullopt;
  // A directory is tried first; the null entry then stands for the snapshot's directory itself,
  // not for one of its entries.
  if (const std::optional<ResolvedDirectory> directory = ResolveDirectory(dosPath)) {
    const auto snapshot = LookUpSnapshot(*directory, Freshness::IfUnchanged);
    return snapshot == nullptr ? std::nullopt : IdentityIn(*snapshot, nullptr);
  }
  const std::optional<NamedFile> file = FindNamedFile(dosPath);
  return file ? IdentityIn(*file->snapshot, file->entry) : std::nullopt;
}

std::optional<HostIdentity> FoundIdentity(const Enumeration& state) {
  if (state.snapshot == nullptr || state.nextIndex == 0) return std::nullopt;
  // FindNext leaves nextIndex one past the entry it gave: after entry 4 it is 5. At the end it
  // drops the snapshot, so no identity is given.
  return IdentityIn(*state.snapshot, &state.snapshot->Entries[state.nextIndex - 1]);
}

std::optional<std::string> DriveSourceOf(char letter) {
  EnsureDrives();
  const DriveRecord* drive = DriveOf(letter);
  if (drive == nullptr) return std::nullopt;
  const auto* image = std::get_if<ImageSource>(&drive->Source);
  if (image == nullptr) return drive->Root;
  // Partition 2 of /a/disk.img gives "/a/disk.img#2", partition 0 the bare file name.
  return image->Partition == 0 ? image->File : image->File + "#" + std::to_string(image->Partition);
}

bool HostPathThere(std::string_view hostPath) {
  struct stat info;
  return RetryInterrupted([&] { return stat(std::string(hostPath).c_str(), &info); }) == 0;
}

DriveSourceNow DriveSourceState(std::string_view source) {
  DriveSourceNow now;
  std::string path(source);
  struct stat info;
  bool found = RetryInterrupted([&] { return stat(path.c_str(), &info); }) == 0;
  // A regular file of exactly this name wins, even when the name could also be read as a file and
  // its partition.
  if (!(found && S_ISREG(info.st_mode))) {
    if (const std::optional<ImagePartition> partition = PartitionNamed(path)) {
      path = partition->file;
      found = RetryInterrupted([&] { return stat(path.c_str(), &info); }) == 0;
    }
  }
  if (!found) return now;
  if (S_ISREG(info.st_mode)) {
    now.Image = true;
    now.There = access(path.c_str(), R_OK) == 0;
  } else if (S_ISDIR(info.st_mode)) {
    now.There = CanEnterHostDirectory(path.c_str());
    now.MountRoot = IsMountRoot(path);
  }
  // Set for whatever stat found, so a file that exists but cannot be read still has its identity.
  now.Identity = IdentityOfStatus(info);
  return now;
}
