#include "platform/linux/directory_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "platform/disk.h"
#include "platform/linux/dos_names.h"
#include "platform/linux/drive_table.h"
#include "platform/linux/pseudo_filesystems.h"
#include "platform/linux/read_ahead.h"

namespace {

constexpr int32_t LargestSize = 2147483647;
// Snapshots of directories off the current paths that the cache keeps.
constexpr size_t OtherSnapshotsKept = 4;
// Entries up to which the working memory of reading a directory is kept for
// the next one.
constexpr size_t ScratchKept = 4096;

// The user of the process, to tell which entries it may not write.
struct HostUser {
  uid_t user = 0;
  std::vector<gid_t> groups;
  bool known = false;
};
HostUser User;

const HostUser& TheUser() {
  if (User.known) return User;
  User.known = true;
  User.user = geteuid();
  User.groups.push_back(getegid());
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> more(static_cast<size_t>(count));
    const int got = getgroups(count, more.data());
    if (got > 0) User.groups.insert(User.groups.end(), more.begin(), more.begin() + got);
  }
  return User;
}

bool UserMayWrite(const struct stat& info) {
  const HostUser& user = TheUser();
  if (user.user == 0) return true;
  if (info.st_uid == user.user) return (info.st_mode & S_IWUSR) != 0;
  if (std::find(user.groups.begin(), user.groups.end(), info.st_gid) != user.groups.end())
    return (info.st_mode & S_IWGRP) != 0;
  return (info.st_mode & S_IWOTH) != 0;
}

int32_t DosSize(off_t size) { return size > LargestSize ? LargestSize : static_cast<int32_t>(size); }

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
  return a.device == b.device && a.inode == b.inode && SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

// The directory being read: its handle, device and whether its file system
// is mounted read-only, and whether a mount point may be one of its
// subdirectories.
struct OpenDirectory {
  int fd = -1;
  dev_t device = 0;
  bool readOnly = false;
  bool mayHoldMounts = true;
};

// The read-only bit, time and size from the entry's status.
void SetDetails(const struct stat& info, bool readOnlyVolume, const SnapshotEntry& entry) {
  if (readOnlyVolume || !UserMayWrite(info)) entry.Attr |= AttrReadOnly;
  entry.Time = PackedLocalTime(info.st_mtim.tv_sec);
  entry.Size = S_ISDIR(info.st_mode) ? 0 : DosSize(info.st_size);
  entry.DetailsKnown = true;
}

// An entry whose type the directory tells: a regular file, or a directory
// where no mount point can hide. Its details wait until asked for.
void ListWithoutDetails(const OpenDirectory& dir, const char* name, bool directory, SnapshotEntry& entry) {
  entry.Attr = directory ? AttrDirectory : AttrArchive;
  if (name[0] == '.') entry.Attr |= AttrHidden;
  if (dir.readOnly) entry.Attr |= AttrReadOnly;
  entry.DetailsKnown = false;
}

// One host entry as a listed entry; false for what DOS never sees: links to
// directories, dangling links, FIFOs, sockets, devices, pseudo file systems.
bool ListedEntry(const OpenDirectory& dir, const char* name, unsigned char type, SnapshotEntry& entry) {
  if (type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK) return false;
  if (type == DT_REG || (type == DT_DIR && !dir.mayHoldMounts)) {
    ListWithoutDetails(dir, name, type == DT_DIR, entry);
    return true;
  }
  struct stat info;
  if (fstatat(dir.fd, name, &info, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return false;
  if (S_ISLNK(info.st_mode)) {
    // A link counts as the regular file it leads to, and as nothing else.
    if (fstatat(dir.fd, name, &info, 0) != 0 || !S_ISREG(info.st_mode)) return false;
  } else if (S_ISDIR(info.st_mode)) {
    if (info.st_dev != dir.device && IsPseudoMount(dir.fd, name, info.st_dev)) return false;
  } else if (!S_ISREG(info.st_mode)) {
    return false;
  }
  entry.Attr = S_ISDIR(info.st_mode) ? AttrDirectory : AttrArchive;
  if (name[0] == '.') entry.Attr |= AttrHidden;
  SetDetails(info, dir.readOnly, entry);
  return true;
}

SnapshotEntry DotEntry(std::string_view name, int64_t modified) {
  SnapshotEntry entry;
  entry.Name = Text<12>(name);
  entry.Attr = AttrDirectory;
  entry.Time = PackedLocalTime(modified);
  return entry;
}

std::string ParentOf(const std::string& hostPath) {
  const size_t slash = hostPath.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : hostPath.substr(0, slash);
}

// The entries of the directory being read, their host names one after
// another (each zero terminated) and where each name starts; kept from one
// directory to the next.
struct ReadList {
  std::vector<SnapshotEntry> entries;
  std::vector<uint32_t> nameAt;
  std::string names;
};
ReadList Reading;

// Reads every entry of the directory, in large blocks; a failure while
// reading ends the list with the entries read before it. The host names of
// the entries are set once the names stop moving (see NameAndSortInto).
void ReadEntries(const OpenDirectory& dir, ReadList& read) {
  alignas(dirent64) static char block[64 * 1024];
  read.entries.clear();
  read.nameAt.clear();
  read.names.clear();
  for (;;) {
    const ssize_t got = getdents64(dir.fd, block, sizeof block);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* host = reinterpret_cast<const dirent64*>(block + at);
      at += host->d_reclen;
      const char* const hostName = host->d_name;
      if (hostName[0] == '.' && (hostName[1] == '\0' || (hostName[1] == '.' && hostName[2] == '\0'))) continue;  // "." and ".."
      const std::string_view name = hostName;
      if (read.entries.size() == read.entries.capacity()) read.entries.reserve(read.entries.size() * 2 + 64);
      read.entries.emplace_back();
      if (!ListedEntry(dir, host->d_name, host->d_type, read.entries.back())) {
        read.entries.pop_back();
        continue;
      }
      read.entries.back().HostName.size = static_cast<uint32_t>(name.size());
      read.nameAt.push_back(static_cast<uint32_t>(read.names.size()));
      read.names.append(name.data(), name.size() + 1);  // with its terminating zero
    }
  }
}

// Names the entries read and moves them, in order of their DOS names, to
// the end of the snapshot's list, their host names into its store; an entry
// that cannot get a name is left out.
void NameAndSortInto(ReadList& read, DirectorySnapshot& snapshot) {
  // Kept from one directory to the next, like the entries read.
  static std::vector<std::string_view> hostNames;
  static std::vector<Text<12>> names;
  static std::vector<uint32_t> byDosName;
  hostNames.clear();
  for (size_t k = 0; k < read.entries.size(); ++k)
    hostNames.emplace_back(read.names.data() + read.nameAt[k], read.entries[k].HostName.size);
  DosNamesOf(std::span<const std::string_view>(hostNames), names, byDosName);
  snapshot.HostNames = std::make_unique_for_overwrite<char[]>(read.names.size());
  std::copy(read.names.begin(), read.names.end(), snapshot.HostNames.get());
  std::vector<SnapshotEntry>& entries = snapshot.Entries;
  entries.reserve(entries.size() + byDosName.size());
  for (const uint32_t k : byDosName) {
    entries.push_back(read.entries[k]);
    entries.back().Name = names[k];
    entries.back().HostName.text = snapshot.HostNames.get() + read.nameAt[k];
  }
  // A large directory does not keep its working memory after it is named.
  if (read.entries.capacity() > ScratchKept) {
    std::vector<SnapshotEntry>().swap(read.entries);
    std::vector<uint32_t>().swap(read.nameAt);
    std::string().swap(read.names);
    std::vector<std::string_view>().swap(hostNames);
    std::vector<Text<12>>().swap(names);
    std::vector<uint32_t>().swap(byDosName);
  }
}

// The cache: every snapshot on the way from a drive root to a drive's
// current directory, and the few most recent others.
std::vector<std::shared_ptr<const DirectorySnapshot>> Cache;
// The snapshot the last change of directory read, for the find first that
// follows it.
std::shared_ptr<const DirectorySnapshot> Entered;

bool OnCurrentPath(const std::string& hostPath) {
  for (const DriveRecord& drive : DriveTable.drives)
    if (IsHostAncestorOrSelf(hostPath, drive.HostPath)) return true;
  return false;
}

void Remember(std::shared_ptr<const DirectorySnapshot> snapshot) {
  std::erase_if(Cache, [&](const auto& cached) {
    return cached->HostPath == snapshot->HostPath && cached->DriveRoot == snapshot->DriveRoot;
  });
  Cache.push_back(std::move(snapshot));
  size_t others = 0;
  for (const auto& cached : Cache)
    if (!OnCurrentPath(cached->HostPath)) ++others;
  for (auto k = Cache.begin(); k != Cache.end() && others > OtherSnapshotsKept;) {
    if (OnCurrentPath((*k)->HostPath)) { ++k; continue; }
    k = Cache.erase(k);
    --others;
  }
}

// The snapshot of the directory's parent when it is cached (the walk has
// just come from there); none for a root.
std::shared_ptr<const DirectorySnapshot> CachedParentOf(std::string_view hostPath) {
  const size_t slash = hostPath.rfind('/');
  if (slash == std::string_view::npos || slash + 1 >= hostPath.size()) return nullptr;
  const std::string_view parent = slash == 0 ? std::string_view("/") : hostPath.substr(0, slash);
  for (const auto& cached : Cache)
    if (cached->HostPath == parent) return cached;
  return nullptr;
}

// The last-write time of the parent, from its snapshot when there is one.
int64_t ParentTimeOf(const std::string& hostPath, const DirectorySnapshot* parent, int64_t otherwise) {
  if (parent != nullptr) return parent->Identity.modified.tv_sec;
  struct stat info;
  return stat(ParentOf(hostPath).c_str(), &info) == 0 ? info.st_mtim.tv_sec : otherwise;
}

// Opens a directory relative to its parent when the parent's snapshot is at
// hand, else by its whole path.
int OpenHostDirectory(const std::string& hostPath, const DirectorySnapshot* parent) {
  constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
  if (parent != nullptr && parent->Handle >= 0) {
    const int fd = openat(parent->Handle, hostPath.c_str() + hostPath.rfind('/') + 1, Flags);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
  }
  return OpenGivingBackHandles([&] { return open(hostPath.c_str(), Flags); });
}

// Whether the volume of the directory is read-only; nothing when it is a
// pseudo file system. A directory that is no mount point shares its
// parent's volume, so only a directory that may be one asks the host.
std::optional<bool> ReadOnlyVolumeOf(int fd, const struct stat& info, const DirectorySnapshot* parent) {
  if (parent != nullptr && !parent->MayHoldMounts && parent->Identity.device == info.st_dev)
    return parent->ReadOnlyVolume;
  struct statfs volume;
  if (fstatfs(fd, &volume) != 0 || IsPseudoFileSystem(info.st_dev, static_cast<long>(volume.f_type)))
    return std::nullopt;
  return (volume.f_flags & ST_RDONLY) != 0;
}

}  // namespace

DirectorySnapshot::~DirectorySnapshot() {
  if (Handle >= 0) close(Handle);
}

const SnapshotEntry& EntryDetailsOf(const DirectorySnapshot& snapshot, const SnapshotEntry& entry) {
  if (entry.DetailsKnown) return entry;
  struct stat info;
  const int64_t started = WaitStarted();
  const bool known = snapshot.Handle >= 0
                         ? fstatat(snapshot.Handle, entry.HostName.c_str(), &info, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0
                         : lstat(JoinHostPath(snapshot.HostPath, entry.HostName).c_str(), &info) == 0;
  NoteFileWait(snapshot.HostPath, started);
  if (known) {
    SetDetails(info, snapshot.ReadOnlyVolume, entry);
  } else {
    entry.DetailsKnown = true;
  }
  return entry;
}

std::shared_ptr<const DirectorySnapshot> ReadSnapshot(const std::string& hostPath, bool driveRoot) {
  Entered.reset();
  const int64_t started = WaitStarted();
  const std::shared_ptr<const DirectorySnapshot> parent = CachedParentOf(hostPath);
  OpenDirectory dir;
  dir.fd = OpenHostDirectory(hostPath, parent.get());
  if (dir.fd < 0) return nullptr;
  struct stat info;
  std::optional<bool> readOnly;
  if (fstat(dir.fd, &info) != 0 || !(readOnly = ReadOnlyVolumeOf(dir.fd, info, parent.get()))) {
    close(dir.fd);
    return nullptr;
  }
  dir.device = info.st_dev;
  dir.readOnly = *readOnly;
  dir.mayHoldMounts = MayHoldMountPoint(info.st_dev, info.st_ino);
  auto snapshot = std::make_shared<DirectorySnapshot>();
  snapshot->Handle = dir.fd;
  snapshot->ReadOnlyVolume = dir.readOnly;
  snapshot->MayHoldMounts = dir.mayHoldMounts;
  snapshot->HostPath = hostPath;
  snapshot->DriveRoot = driveRoot;
  snapshot->Identity = IdentityOf(info);
  ReadEntries(dir, Reading);
  NoteDirectoryRead(hostPath, started, Reading.entries.size());
  if (!driveRoot) {
    const int64_t parentTime = ParentTimeOf(hostPath, parent.get(), info.st_mtim.tv_sec);
    snapshot->Entries.reserve(Reading.entries.size() + 2);
    snapshot->Entries.push_back(DotEntry(".", info.st_mtim.tv_sec));
    snapshot->Entries.push_back(DotEntry("..", parentTime));
    snapshot->FirstNamed = snapshot->Entries.size();
  }
  NameAndSortInto(Reading, *snapshot);
  Remember(snapshot);
  return snapshot;
}

std::shared_ptr<const DirectorySnapshot> CachedSnapshot(const std::string& hostPath, bool driveRoot) {
  for (const auto& cached : Cache) {
    if (cached->HostPath != hostPath || cached->DriveRoot != driveRoot) continue;
    struct stat info;
    const int status = cached->Handle >= 0 ? fstat(cached->Handle, &info) : stat(hostPath.c_str(), &info);
    if (status == 0 && SameIdentity(IdentityOf(info), cached->Identity)) return cached;
    break;
  }
  return ReadSnapshot(hostPath, driveRoot);
}

std::shared_ptr<const DirectorySnapshot> PresentSnapshot(const std::string& hostPath, bool driveRoot) {
  for (const auto& cached : Cache)
    if (cached->HostPath == hostPath && cached->DriveRoot == driveRoot) return cached;
  return ReadSnapshot(hostPath, driveRoot);
}

std::shared_ptr<const DirectorySnapshot> EnterSnapshot(const std::string& hostPath, bool driveRoot) {
  Entered.reset();
  std::shared_ptr<const DirectorySnapshot> snapshot = ReadSnapshot(hostPath, driveRoot);
  if (snapshot == nullptr) return nullptr;
  // EINVAL: a kernel that cannot ask by handle.
  if (faccessat(snapshot->Handle, "", R_OK | X_OK, AT_EACCESS | AT_EMPTY_PATH) != 0 &&
      (errno != EINVAL || !CanEnterHostDirectory(hostPath.c_str())))
    return nullptr;
  Entered = snapshot;
  return snapshot;
}

std::shared_ptr<const DirectorySnapshot> FindFirstSnapshot(const std::string& hostPath, bool driveRoot) {
  std::shared_ptr<const DirectorySnapshot> entered = std::move(Entered);
  Entered.reset();
  if (entered != nullptr && entered->HostPath == hostPath && entered->DriveRoot == driveRoot) return entered;
  return ReadSnapshot(hostPath, driveRoot);
}

void ForgetEnteredSnapshot() { Entered.reset(); }

bool ReleaseDirectoryHandles() {
  bool released = false;
  for (const auto& cached : Cache) {
    if (cached->Handle < 0) continue;
    close(cached->Handle);
    cached->Handle = -1;
    released = true;
  }
  return released;
}

const SnapshotEntry* FindDosName(const DirectorySnapshot& snapshot, std::string_view dosName) {
  const auto first = snapshot.Entries.begin() + static_cast<std::ptrdiff_t>(snapshot.FirstNamed);
  const auto found = std::lower_bound(first, snapshot.Entries.end(), dosName,
                                      [](const SnapshotEntry& entry, std::string_view name) { return entry.Name.view() < name; });
  // A missing name lands on the next greater one: with A and C listed, B stops at C and gives
  // nullptr.
  return found != snapshot.Entries.end() && found->Name.view() == dosName ? &*found : nullptr;
}

const SnapshotEntry* FindHostName(const DirectorySnapshot& snapshot, std::string_view hostName) {
  // The entries are in DOS name order, so a source name takes a linear search.
  for (size_t k = snapshot.FirstNamed; k < snapshot.Entries.size(); ++k)
    if (snapshot.Entries[k].HostName == hostName) return &snapshot.Entries[k];
  return nullptr;
}

void ForgetSnapshots() {
  Entered.reset();
  Cache.clear();
  ForgetMounts();
}
