#include "platform/linux/drives/pseudo_filesystems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/base/interrupted_calls.h"

namespace {

struct PseudoKind {
  const char* name;  // as /proc/self/mountinfo names the type
  long magic;        // as statfs reports it; 0 when it shares one with a disk type
};

// devtmpfs reports the magic number of tmpfs, which also holds real files
// (/tmp, /dev/shm): only its name in the mount table tells it.
constexpr PseudoKind PseudoKinds[] = {
    {"proc", 0x9fa0},           {"sysfs", 0x62656572},       {"devtmpfs", 0},
    {"devpts", 0x1cd1},         {"cgroup", 0x27e0eb},        {"cgroup2", 0x63677270},
    {"debugfs", 0x64626720},    {"tracefs", 0x74726163},     {"securityfs", 0x73636673},
    {"pstore", 0x6165676c},     {"bpf", 0xcafe4a11},         {"configfs", 0x62656570},
    {"fusectl", 0x65735543},    {"mqueue", 0x19800202},      {"hugetlbfs", 0x958458f6},
    {"autofs", 0x0187},         {"binfmt_misc", 0x42494e4d}, {"efivarfs", 0xde5e81e4},
    {"selinuxfs", 0xf97cff8c},  {"smackfs", 0x43415d53},     {"nsfs", 0x6e736673},
    {"rpc_pipefs", 0x67596969}, {"nfsd", 0x6e667364},
};

bool IsPseudoName(std::string_view type) {
  for (const PseudoKind& kind : PseudoKinds)
    if (type == kind.name) return true;
  return false;
}

bool IsPseudoMagic(long magic) {
  for (const PseudoKind& kind : PseudoKinds)
    if (kind.magic != 0 && kind.magic == magic) return true;
  return false;
}

// A directory as device and inode.
struct DirectoryKey {
  dev_t device = 0;
  ino_t inode = 0;
};

// Device -> pseudo or not, for every mount the mount table named when read;
// the directories that hold a mount point.
struct MountTable {
  std::unordered_map<dev_t, bool> pseudo;
  std::vector<std::string> mountPoints;
  std::vector<DirectoryKey> parents;
  bool read = false;
  bool listed = false;  // the table could be read
  bool parentsKnown = false;
};
MountTable Mounts;
// The read-ahead helpers ask too, on their own threads.
std::mutex MountsLock;

// The mount table writes a blank, tab, newline and backslash of a path as
// a backslash and three octal digits.
std::string UnescapedPath(std::string_view text) {
  const auto octal = [&](size_t i) { return text[i] >= '0' && text[i] <= '7'; };
  std::string path;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\\' && k + 3 < text.size() && octal(k + 1) && octal(k + 2) && octal(k + 3)) {
      path += static_cast<char>((text[k + 1] - '0') * 64 + (text[k + 2] - '0') * 8 + (text[k + 3] - '0'));
      k += 3;
      continue;
    }
    path += text[k];
  }
  return path;
}

// A mountinfo line: "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw"
void ReadMountLine(const char* line) {
  unsigned major = 0, minor = 0;
  if (std::sscanf(line, "%*u %*u %u:%u", &major, &minor) != 2) return;
  const char* separator = std::strstr(line, " - ");
  if (separator == nullptr) return;
  const char* type = separator + 3;
  const size_t length = std::strcspn(type, " \n");
  Mounts.pseudo[makedev(major, minor)] = IsPseudoName(std::string_view(type, length));
  char point[4096];
  if (std::sscanf(line, "%*u %*u %*u:%*u %*s %4095s", point) == 1) Mounts.mountPoints.push_back(UnescapedPath(point));
}

void ReadMounts() {
  if (Mounts.read) return;
  Mounts.read = true;
  FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (table == nullptr) return;
  Mounts.listed = true;
  char line[4096];
  while (std::fgets(line, sizeof line, table) != nullptr) ReadMountLine(line);
  std::fclose(table);
}

// 1 pseudo, 0 not, -1 not known from the mount table.
int KnownPseudo(dev_t device) {
  const std::lock_guard<std::mutex> hold(MountsLock);
  ReadMounts();
  const auto found = Mounts.pseudo.find(device);
  return found == Mounts.pseudo.end() ? -1 : (found->second ? 1 : 0);
}

bool PseudoByMagic(int fd) {
  struct statfs info;
  return fstatfs(fd, &info) == 0 && IsPseudoMagic(static_cast<long>(info.f_type));
}

}  // namespace

bool IsPseudoFileSystem(dev_t device, long magic) { return KnownPseudo(device) == 1 || IsPseudoMagic(magic); }

bool CanEnterHostDirectory(const char* hostPath) {
  struct stat info;
  struct statfs volume;
  if (stat(hostPath, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (faccessat(AT_FDCWD, hostPath, R_OK | X_OK, AT_EACCESS) != 0) return false;
  if (statfs(hostPath, &volume) != 0) return false;
  return !IsPseudoFileSystem(info.st_dev, static_cast<long>(volume.f_type));
}

int WhyNotEnterable(int fd, const char* hostPath) {
  struct stat info;
  struct statfs volume;
  if (RetryInterrupted([&] { return fstat(fd, &info); }) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  // EINVAL: a kernel that cannot ask by handle.
  if (faccessat(fd, "", R_OK | X_OK, AT_EACCESS | AT_EMPTY_PATH) != 0 &&
      (errno != EINVAL || faccessat(AT_FDCWD, hostPath, R_OK | X_OK, AT_EACCESS) != 0))
    return errno;
  if (RetryInterrupted([&] { return fstatfs(fd, &volume); }) != 0) return errno;
  return IsPseudoFileSystem(info.st_dev, static_cast<long>(volume.f_type)) ? ENOENT : 0;
}

bool IsPseudoMount(int parentFd, const char* name, dev_t device) {
  const int known = KnownPseudo(device);
  if (known >= 0) return known == 1;
  // O_PATH looks at the mount point without opening or mounting anything.
  const int fd = openat(parentFd, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool pseudo = PseudoByMagic(fd);
  close(fd);
  return pseudo;
}

bool MayHoldMountPoint(dev_t device, ino_t inode) {
  const std::lock_guard<std::mutex> hold(MountsLock);
  ReadMounts();
  if (!Mounts.listed) return true;
  if (!Mounts.parentsKnown) {
    Mounts.parentsKnown = true;
    for (const std::string& point : Mounts.mountPoints) {
      const size_t slash = point.rfind('/');
      if (slash == std::string::npos || point.size() == 1) continue;  // the root has no parent
      const std::string parent = slash == 0 ? "/" : point.substr(0, slash);
      struct stat info;
      if (stat(parent.c_str(), &info) == 0) Mounts.parents.push_back({info.st_dev, info.st_ino});
    }
  }
  for (const DirectoryKey& key : Mounts.parents)
    if (key.device == device && key.inode == inode) return true;
  return false;
}

void ForgetMounts() {
  const std::lock_guard<std::mutex> hold(MountsLock);
  Mounts = MountTable{};
}
