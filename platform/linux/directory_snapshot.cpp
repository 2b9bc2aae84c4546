#include "platform/linux/directory_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/disk.h"
#include "platform/linux/dos_names.h"
#include "platform/linux/drive_table.h"
#include "platform/linux/pseudo_filesystems.h"

namespace {

constexpr int32_t LargestSize = 2147483647;
// Snapshots of directories off the current paths that the cache keeps.
constexpr size_t OtherSnapshotsKept = 4;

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
// is mounted read-only.
struct OpenDirectory {
  int fd = -1;
  dev_t device = 0;
  bool readOnly = false;
};

// One host entry as a listed entry; false for what DOS never sees: links to
// directories, dangling links, FIFOs, sockets, devices, pseudo file systems.
bool ListedEntry(const OpenDirectory& dir, const char* name, unsigned char type, SnapshotEntry& entry) {
  struct stat info;
  if (type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK) return false;
  if (fstatat(dir.fd, name, &info, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return false;
  if (S_ISLNK(info.st_mode)) {
    // A link counts as the regular file it leads to, and as nothing else.
    if (fstatat(dir.fd, name, &info, 0) != 0 || !S_ISREG(info.st_mode)) return false;
  } else if (S_ISDIR(info.st_mode)) {
    if (info.st_dev != dir.device && IsPseudoMount(dir.fd, name, info.st_dev)) return false;
  } else if (!S_ISREG(info.st_mode)) {
    return false;
  }
  const bool directory = S_ISDIR(info.st_mode);
  entry.HostName = name;
  entry.Attr = directory ? AttrDirectory : AttrArchive;
  if (name[0] == '.') entry.Attr |= AttrHidden;
  if (dir.readOnly || !UserMayWrite(info)) entry.Attr |= AttrReadOnly;
  entry.Time = PackedLocalTime(info.st_mtim.tv_sec);
  entry.Size = directory ? 0 : DosSize(info.st_size);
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

// Reads every entry of the directory; a failure while reading ends the list
// with the entries read before it.
std::vector<SnapshotEntry> ReadEntries(const OpenDirectory& dir, DIR* stream) {
  std::vector<SnapshotEntry> entries;
  while (const dirent* host = readdir(stream)) {
    const std::string_view name = host->d_name;
    if (name == "." || name == "..") continue;
    SnapshotEntry entry;
    if (ListedEntry(dir, host->d_name, host->d_type, entry)) entries.push_back(std::move(entry));
  }
  return entries;
}

void NameAndSort(std::vector<SnapshotEntry>& entries) {
  std::vector<std::string> hostNames;
  hostNames.reserve(entries.size());
  for (const SnapshotEntry& entry : entries) hostNames.push_back(entry.HostName);
  const std::vector<Text<12>> names = DosNamesOf(hostNames);
  for (size_t k = 0; k < entries.size(); ++k) entries[k].Name = names[k];
  std::erase_if(entries, [](const SnapshotEntry& entry) { return entry.Name.empty(); });
  std::sort(entries.begin(), entries.end(),
            [](const SnapshotEntry& a, const SnapshotEntry& b) { return a.Name.view() < b.Name.view(); });
}

// The cache: every snapshot on the way from a drive root to a drive's
// current directory, and the few most recent others.
std::vector<std::shared_ptr<const DirectorySnapshot>> Cache;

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

// The last-write time of a directory, from its cached snapshot when there
// is one (the walk has just come from there).
int64_t ModifiedTimeOf(const std::string& hostPath, int64_t otherwise) {
  for (const auto& cached : Cache)
    if (cached->HostPath == hostPath) return cached->Identity.modified.tv_sec;
  struct stat info;
  return stat(hostPath.c_str(), &info) == 0 ? info.st_mtim.tv_sec : otherwise;
}

}  // namespace

std::shared_ptr<const DirectorySnapshot> ReadSnapshot(const std::string& hostPath, bool driveRoot) {
  OpenDirectory dir;
  dir.fd = open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (dir.fd < 0) return nullptr;
  struct stat info;
  struct statfs volume;
  if (fstat(dir.fd, &info) != 0 || fstatfs(dir.fd, &volume) != 0 ||
      IsPseudoFileSystem(info.st_dev, static_cast<long>(volume.f_type))) {
    close(dir.fd);
    return nullptr;
  }
  dir.device = info.st_dev;
  dir.readOnly = (volume.f_flags & ST_RDONLY) != 0;
  DIR* stream = fdopendir(dir.fd);
  if (stream == nullptr) {
    close(dir.fd);
    return nullptr;
  }
  auto snapshot = std::make_shared<DirectorySnapshot>();
  snapshot->HostPath = hostPath;
  snapshot->DriveRoot = driveRoot;
  snapshot->Identity = IdentityOf(info);
  std::vector<SnapshotEntry> named = ReadEntries(dir, stream);
  closedir(stream);
  NameAndSort(named);
  if (!driveRoot) {
    const int64_t parentTime = ModifiedTimeOf(ParentOf(hostPath), info.st_mtim.tv_sec);
    snapshot->Entries.push_back(DotEntry(".", info.st_mtim.tv_sec));
    snapshot->Entries.push_back(DotEntry("..", parentTime));
  }
  snapshot->FirstNamed = snapshot->Entries.size();
  snapshot->Entries.insert(snapshot->Entries.end(), std::make_move_iterator(named.begin()), std::make_move_iterator(named.end()));
  Remember(snapshot);
  return snapshot;
}

std::shared_ptr<const DirectorySnapshot> CachedSnapshot(const std::string& hostPath, bool driveRoot) {
  for (const auto& cached : Cache) {
    if (cached->HostPath != hostPath || cached->DriveRoot != driveRoot) continue;
    struct stat info;
    if (stat(hostPath.c_str(), &info) == 0 && SameIdentity(IdentityOf(info), cached->Identity)) return cached;
    break;
  }
  return ReadSnapshot(hostPath, driveRoot);
}

const SnapshotEntry* FindDosName(const DirectorySnapshot& snapshot, std::string_view dosName) {
  const auto first = snapshot.Entries.begin() + static_cast<std::ptrdiff_t>(snapshot.FirstNamed);
  const auto found = std::lower_bound(first, snapshot.Entries.end(), dosName,
                                      [](const SnapshotEntry& entry, std::string_view name) { return entry.Name.view() < name; });
  return found != snapshot.Entries.end() && found->Name.view() == dosName ? &*found : nullptr;
}

const SnapshotEntry* FindHostName(const DirectorySnapshot& snapshot, std::string_view hostName) {
  for (size_t k = snapshot.FirstNamed; k < snapshot.Entries.size(); ++k)
    if (snapshot.Entries[k].HostName == hostName) return &snapshot.Entries[k];
  return nullptr;
}

void ForgetSnapshots() {
  Cache.clear();
  ForgetMounts();
}
