#include "platform/linux/drives/host_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/disk.h"
#include "platform/linux/drives/directory_reader.h"
#include "platform/linux/base/dos_errors.h"
#include "platform/linux/base/host_status.h"
#include "platform/linux/drives/host_paths.h"
#include "platform/linux/drives/host_user.h"
#include "platform/linux/drives/image_drive.h"
#include "platform/linux/base/interrupted_calls.h"
#include "platform/linux/drives/met_images.h"
#include "platform/linux/drives/open_beneath.h"
#include "platform/linux/drives/pseudo_filesystems.h"
#include "platform/linux/drives/read_ahead.h"
#include "platform/linux/drives/read_errors.h"

namespace {

// What the snapshot of a host directory keeps of it.
const HostDirectoryFacts& HostFacts(const DirectorySnapshot& snapshot) {
  return std::get<HostDirectoryFacts>(snapshot.Facts);
}
HostDirectoryFacts& HostFacts(DirectorySnapshot& snapshot) { return std::get<HostDirectoryFacts>(snapshot.Facts); }

DirectoryIdentity IdentityOf(const struct stat& info) {
  DirectoryIdentity identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.modified = info.st_mtim;
  identity.changed = info.st_ctim;
  return identity;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameIdentity(const DirectoryIdentity& a, const DirectoryIdentity& b) {
  return a.device == b.device && a.inode == b.inode && SameTime(a.modified, b.modified) &&
         SameTime(a.changed, b.changed);
}

// The read-only bit, time and size of an entry from its status.
void SetDetails(mode_t mode, uid_t owner, gid_t group, int64_t modified, off_t size, bool readOnlyVolume,
                const SnapshotEntry& entry) {
  if (readOnlyVolume || !UserMayWrite(mode, owner, group)) entry.Attr |= AttrReadOnly;
  entry.Time = PackedLocalTime(modified);
  entry.Size = S_ISDIR(mode) || size < 0 ? 0 : static_cast<uint64_t>(size);
  entry.DetailsKnown = true;
}

// An entry as the reader left it, as DOS sees it; the details of one it did
// not ask the status of wait until asked for.
SnapshotEntry ListedEntry(const ReadEntry& read, bool readOnlyVolume) {
  SnapshotEntry entry;
  entry.Attr = read.directory ? AttrDirectory : AttrArchive;
  if (read.hidden) entry.Attr |= AttrHidden;
  if (read.statusKnown) {
    SetDetails(read.mode, read.owner, read.group, read.modified, read.size, readOnlyVolume, entry);
  } else {
    if (readOnlyVolume) entry.Attr |= AttrReadOnly;
    entry.DetailsKnown = false;
  }
  return entry;
}

SnapshotEntry DotEntry(std::string_view name, PackedTime packedTime) {
  SnapshotEntry entry;
  entry.Name = Text<12>(name);
  entry.Attr = AttrDirectory;
  entry.Time = packedTime;
  return entry;
}

// The entries read, in order of their DOS names, at the end of the
// snapshot's list, their host names in its store; an entry that got no
// name is left out.
void MoveNamedInto(const DirectoryRead& read, DirectorySnapshot& snapshot) {
  std::copy(read.names.begin(), read.names.end(), HostNameStore(snapshot, read.names.size()));
  std::vector<SnapshotEntry>& entries = snapshot.Entries;
  entries.reserve(entries.size() + read.byDosName.size());
  for (const uint32_t k : read.byDosName) {
    const ReadEntry& from = read.entries[k];
    SnapshotEntry& entry = entries.emplace_back(ListedEntry(from, snapshot.ReadOnlyVolume));
    entry.Name = read.dosNames[k];
    entry.Link = from.link;
    entry.HostName.text = snapshot.HostNames.get() + from.nameAt;
    entry.HostName.size = from.nameSize;
  }
}

// The last-write time of the parent, from its snapshot when there is one.
int64_t ParentTimeOf(const std::string& hostPath, const DirectorySnapshot* parent, int64_t otherwise) {
  if (parent != nullptr) return HostFacts(*parent).Identity.modified.tv_sec;
  struct stat info;
  return stat(std::string(ParentOf(hostPath)).c_str(), &info) == 0 ? info.st_mtim.tv_sec : otherwise;
}

// The time of "..": a parent read here has it packed already in its own
// "." (from the same status as its identity), else it is packed anew.
PackedTime ParentPackedTime(const std::string& hostPath, const DirectorySnapshot* parent, int64_t otherwise) {
  if (parent != nullptr && !parent->DriveRoot && parent->FirstNamed == 2 && parent->Entries[0].Name == ".")
    return parent->Entries[0].Time;
  return PackedLocalTime(ParentTimeOf(hostPath, parent, otherwise));
}

constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

// Opens a directory relative to its parent when the parent's snapshot is at
// hand, else by its whole path from the drive's root; never through a link
// (see open_beneath.h).
int OpenHostDirectory(const DirectoryPlace& place, const DirectorySnapshot* parent) {
  const std::string& hostPath = place.path;
  if (parent != nullptr && HostFacts(*parent).Handle >= 0) {
    const int fd =
        OpenEntryAt(HostFacts(*parent).Handle, hostPath.c_str() + hostPath.rfind('/') + 1, DirectoryFlags, false);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
  }
  return OpenGivingBackHandles([&] { return OpenBeneath(place.drive->Root, hostPath, DirectoryFlags, false); });
}

// The DOS path of an entry of the directory.
std::string DosPathOf(const DirectorySnapshot& snapshot, const SnapshotEntry& entry) {
  std::string path = snapshot.DosPath;
  if (!snapshot.DriveRoot) path += '\\';
  path += entry.Name.view();
  return path;
}

// Whether the volume of the directory is read-only; nothing when it is a
// pseudo file system, or when the host cannot tell (hostError says why).
// A directory that is no mount point shares its parent's volume, so only a
// directory that may be one asks the host.
std::optional<bool> ReadOnlyVolumeOf(int fd, const struct stat& info, const DirectorySnapshot* parent, int& hostError) {
  if (parent != nullptr && !HostFacts(*parent).MayHoldMounts && HostFacts(*parent).Identity.device == info.st_dev)
    return parent->ReadOnlyVolume;
  struct statfs volume;
  if (RetryInterrupted([&] { return fstatfs(fd, &volume); }) != 0) {
    hostError = errno;
    return std::nullopt;
  }
  if (IsPseudoFileSystem(info.st_dev, static_cast<long>(volume.f_type))) return std::nullopt;
  return (volume.f_flags & ST_RDONLY) != 0;
}

// No snapshot: the directory could not be opened or asked its status. A
// failure of reading is reported.
std::shared_ptr<DirectorySnapshot> Failed(const DirectoryPlace& place, int hostErrno) {
  if (IsReadFailure(hostErrno)) ReportReadFailure(place.dosPath, hostErrno);
  return nullptr;
}

std::shared_ptr<DirectorySnapshot> ReadDirectory(const DirectoryPlace& place, const DirectorySnapshot* parent) {
  if (parent != nullptr && KindOf(*parent) != DriveKind::HostDirectory) parent = nullptr;
  const std::string& hostPath = place.path;
  const bool driveRoot = IsDriveRoot(place.dosPath);
  std::shared_ptr<DirectorySnapshot> snapshot = ReusedSnapshot();
  snapshot->Path = hostPath;
  snapshot->DosPath = place.dosPath;
  snapshot->DriveRoot = driveRoot;
  DirectoryRead& read = ThisThreadsRead();
  struct stat info;
  {
    TimedWait wait(WaitKind::DirectoryRead, hostPath);
    OpenDirectory dir;
    dir.fd = OpenHostDirectory(place, parent);
    if (dir.fd < 0) return Failed(place, errno);
    HostFacts(*snapshot).Handle = dir.fd;
    HostFacts(*snapshot).Drive = place.drive;
    if (RetryInterrupted([&] { return fstat(dir.fd, &info); }) != 0) return Failed(place, errno);
    int volumeError = 0;
    const std::optional<bool> readOnly = ReadOnlyVolumeOf(dir.fd, info, parent, volumeError);
    if (!readOnly) return volumeError == 0 ? nullptr : Failed(place, volumeError);
    dir.device = info.st_dev;
    dir.mayHoldMounts = MayHoldMountPoint(info.st_dev, info.st_ino);
    snapshot->ReadOnlyVolume = *readOnly;
    HostFacts(*snapshot).MayHoldMounts = dir.mayHoldMounts;
    HostFacts(*snapshot).Identity = IdentityOf(info);
    HostFacts(*snapshot).OwnerMayEnter = OwnerMayReadAndSearch(info.st_mode, info.st_uid);
    ReadDirectoryEntries(dir, read);
    wait.entries = read.entries.size();
  }
  if (read.failure != 0) ReportReadFailure(place.dosPath, read.failure);
  NameDirectoryEntries(read);
  if (!driveRoot) {
    const PackedTime parentTime = ParentPackedTime(hostPath, parent, info.st_mtim.tv_sec);
    snapshot->Entries.reserve(read.byDosName.size() + 2);
    snapshot->Entries.push_back(DotEntry(".", PackedLocalTime(info.st_mtim.tv_sec)));
    snapshot->Entries.push_back(DotEntry("..", parentTime));
    snapshot->FirstNamed = snapshot->Entries.size();
  }
  MoveNamedInto(read, *snapshot);
  TrimDirectoryRead(read);
  ShowImagesAsDirectories(*snapshot, HostDirectoryServices);
  return snapshot;
}

bool Unchanged(const DirectorySnapshot& snapshot) {
  struct stat info;
  const int status =
      HostFacts(snapshot).Handle >= 0 ? fstat(HostFacts(snapshot).Handle, &info) : stat(snapshot.Path.c_str(), &info);
  return status == 0 && SameIdentity(IdentityOf(info), HostFacts(snapshot).Identity);
}

bool MayEnter(const DirectorySnapshot& snapshot) {
  if (HostFacts(snapshot).OwnerMayEnter) return true;
  if (HostFacts(snapshot).Handle < 0) return CanEnterHostDirectory(snapshot.Path.c_str());
  // EINVAL: a kernel that cannot ask by handle.
  return faccessat(HostFacts(snapshot).Handle, "", R_OK | X_OK, AT_EACCESS | AT_EMPTY_PATH) == 0 ||
         (errno == EINVAL && CanEnterHostDirectory(snapshot.Path.c_str()));
}

int CanEnter(const DriveRecord& drive, const std::string& hostPath) {
  const int fd =
      OpenGivingBackHandles([&] { return OpenBeneath(drive.Root, hostPath, O_PATH | O_DIRECTORY | O_CLOEXEC, false); });
  if (fd < 0) {
    // With no descriptor left it is asked by path: it may still be entered.
    if (errno != EMFILE && errno != ENFILE) return errno;
    return CanEnterHostDirectory(hostPath.c_str()) ? 0 : EACCES;
  }
  const int why = WhyNotEnterable(fd, hostPath.c_str());
  close(fd);
  return why;
}

// The read-ahead follows the walk from one directory entered to the next.
void Entered(const DriveRecord&, const std::string& hostPath) { NoteDirectoryEntered(hostPath); }

bool FillDetails(const DirectorySnapshot& snapshot, const SnapshotEntry& entry) {
  struct stat info;
  bool known = false;
  int error = 0;
  {
    TimedWait wait(WaitKind::File, snapshot.Path);
    known = RetryInterrupted([&] {
              return HostFacts(snapshot).Handle >= 0
                         ? fstatat(HostFacts(snapshot).Handle, entry.HostName.c_str(), &info,
                                   AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT)
                         : lstat(JoinHostPath(snapshot.Path, entry.HostName).c_str(), &info);
            }) == 0;
    if (!known) error = errno;
  }
  if (known) {
    SetDetails(info.st_mode, info.st_uid, info.st_gid, info.st_mtim.tv_sec, info.st_size, snapshot.ReadOnlyVolume,
               entry);
    return true;
  }
  entry.DetailsKnown = true;
  if (!IsReadFailure(error)) return true;
  ReportReadFailure(DosPathOf(snapshot, entry), error);
  return false;
}

OpenedFile Open(const DirectorySnapshot& snapshot, const SnapshotEntry& entry) {
  constexpr int Flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  OpenedFile file;
  int fd = -1;
  {
    TimedWait wait(WaitKind::File, snapshot.Path);
    // A file listed as a file is opened only as that file, never through a
    // link put in its place since.
    fd = OpenGivingBackHandles([&] {
      return HostFacts(snapshot).Handle >= 0
                 ? OpenEntryAt(HostFacts(snapshot).Handle, entry.HostName.c_str(), Flags, entry.Link)
                 : OpenBeneath(HostFacts(snapshot).Drive->Root, JoinHostPath(snapshot.Path, entry.HostName), Flags,
                               entry.Link);
    });
  }
  struct stat info;
  if (fd >= 0 && RetryInterrupted([&] { return fstat(fd, &info); }) != 0) {
    const int error = errno;
    close(fd);
    fd = -1;
    errno = error;
  }
  if (fd < 0) {
    // A link now where a file was listed is a file replaced: passed over,
    // with a word.
    const int failure = errno;
    if (failure == ELOOP) ReportNotSearched(NotSearched::Replaced, DosPathOf(snapshot, entry));
    const int error = failure == ELOOP ? EACCES : failure;
    file.error = DosErrorOf(error, IoDirection::Reading);
    // One file that cannot be read is reported and passed over; without a
    // descriptor left the run cannot go on.
    if (IsReadFailure(error) && error != EMFILE && error != ENFILE) {
      ReportReadFailure(DosPathOf(snapshot, entry), error);
      file.reported = true;
    }
    return file;
  }
  // Replaced by something else since it was listed.
  if (!S_ISREG(info.st_mode)) {
    file.error = AccessDenied;
    close(fd);
    return file;
  }
  file.handle = fd;
  file.size = info.st_size;
  return file;
}

int32_t ReadAt(int handle, uint8_t* buffer, int32_t count, int64_t position, int& hostError) {
  int32_t done = 0;
  while (done < count) {
    const ssize_t got =
        pread(handle, buffer + done, static_cast<size_t>(count - done), static_cast<off_t>(position + done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      hostError = errno;
      break;
    }
    done += static_cast<int32_t>(got);
  }
  return done;
}

// A close interrupted has closed the handle all the same (Linux).
int Close(int handle) { return close(handle) != 0 && errno != EINTR ? errno : 0; }

uint32_t AllocationUnit(const DriveRecord& drive) {
  struct statvfs volume;
  if (RetryInterrupted([&] { return statvfs(drive.Root.c_str(), &volume); }) != 0) {
    const int error = errno;
    if (IsReadFailure(error)) ReportReadFailure(std::string(1, drive.Letter) + ":\\", error);
    return 0;
  }
  return static_cast<uint32_t>(volume.f_frsize);
}

const void* VolumeOf(const DriveRecord&) { return nullptr; }

// A link to a file stands for the file, as its details and its opening do;
// "." and ".." (no host name) for the directory itself. The details of an
// entry not known yet come from the same status.
std::optional<HostIdentity> Identity(const DirectorySnapshot& snapshot, const SnapshotEntry* entry) {
  const bool itself = entry == nullptr || entry->HostName.empty();
  const int flags = AT_NO_AUTOMOUNT | (itself || !entry->Link ? AT_SYMLINK_NOFOLLOW : 0);
  const int handle = HostFacts(snapshot).Handle;
  struct stat info;
  const int status = RetryInterrupted([&] {
    if (handle >= 0)
      return fstatat(handle, itself ? "" : entry->HostName.c_str(), &info, flags | (itself ? AT_EMPTY_PATH : 0));
    const std::string path = itself ? snapshot.Path : JoinHostPath(snapshot.Path, entry->HostName);
    return fstatat(AT_FDCWD, path.c_str(), &info, flags);
  });
  if (status != 0) return std::nullopt;
  if (!itself && !entry->DetailsKnown && !entry->Link)
    SetDetails(info.st_mode, info.st_uid, info.st_gid, info.st_mtim.tv_sec, info.st_size, snapshot.ReadOnlyVolume,
               *entry);
  return IdentityOfStatus(info);
}

}  // namespace

const DriveServices HostDirectoryServices = {
    ReadDirectory, Unchanged, MayEnter, CanEnter,       Entered,  FillDetails,
    Open,          ReadAt,    Close,    AllocationUnit, VolumeOf, Identity,
};
