#include "platform/linux/drives/directory_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <span>

#include "platform/linux/base/dos_errors.h"
#include "platform/linux/base/dos_names.h"
#include "platform/linux/base/interrupted_calls.h"
#include "platform/linux/drives/pseudo_filesystems.h"

namespace {

// Entries up to which the working memory of reading a directory is kept for
// the next one.
constexpr size_t EntriesKept = 4096;

void TakeStatus(const struct stat& info, ReadEntry& entry) {
  entry.statusKnown = true;
  entry.device = info.st_dev;
  entry.mode = info.st_mode;
  entry.owner = info.st_uid;
  entry.group = info.st_gid;
  entry.modified = info.st_mtim.tv_sec;
  entry.size = info.st_size;
}

// What became of one host entry.
enum class Listing : uint8_t { Listed, NotListed, Failed };

// A status asked of an entry; Failed when asking failed for another reason
// than the entry being gone or not allowed (errno tells which).
Listing StatusOf(int dirFd, const char* name, int flags, struct stat& info) {
  if (RetryInterrupted([&] { return fstatat(dirFd, name, &info, flags); }) == 0) return Listing::Listed;
  return IsReadFailure(errno) ? Listing::Failed : Listing::NotListed;
}

// One host entry as a listed entry; NotListed for what DOS never sees:
// links to directories, dangling links, FIFOs, sockets, devices, pseudo
// file systems. A regular file, or a directory where no mount point can
// hide, is told by the type the directory gives, without a status.
Listing ListedEntry(const OpenDirectory& dir, const char* name, unsigned char type, ReadEntry& entry) {
  if (type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK) return Listing::NotListed;
  entry.hidden = name[0] == '.';
  if (type == DT_REG || (type == DT_DIR && !dir.mayHoldMounts)) {
    entry.directory = type == DT_DIR;
    return Listing::Listed;
  }
  struct stat info;
  Listing status = StatusOf(dir.fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, info);
  if (status != Listing::Listed) return status;
  if (S_ISLNK(info.st_mode)) {
    // A link counts as the regular file it leads to, and as nothing else.
    status = StatusOf(dir.fd, name, 0, info);
    if (status != Listing::Listed) return status;
    if (!S_ISREG(info.st_mode)) return Listing::NotListed;
    entry.link = true;
  } else if (S_ISDIR(info.st_mode)) {
    if (info.st_dev != dir.device && IsPseudoMount(dir.fd, name, info.st_dev)) return Listing::NotListed;
  } else if (!S_ISREG(info.st_mode)) {
    return Listing::NotListed;
  }
  entry.directory = S_ISDIR(info.st_mode);
  TakeStatus(info, entry);
  return Listing::Listed;
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

void ReadDirectoryEntries(const OpenDirectory& dir, DirectoryRead& read, const std::atomic<bool>* stop) {
  read.entries.clear();
  read.names.clear();
  read.failure = 0;
  for (;;) {
    const ssize_t got = RetryInterrupted([&] { return getdents64(dir.fd, read.block.data(), read.block.size()); });
    if (got < 0 && IsReadFailure(errno) && read.failure == 0) read.failure = errno;
    if (got <= 0 || (stop != nullptr && stop->load(std::memory_order_relaxed))) break;
    for (ssize_t at = 0; at < got;) {
      const auto* host = reinterpret_cast<const dirent64*>(read.block.data() + at);
      at += host->d_reclen;
      if (IsDotOrDotDot(host->d_name)) continue;
      if (read.entries.size() == read.entries.capacity()) read.entries.reserve(read.entries.size() * 2 + 64);
      ReadEntry& entry = read.entries.emplace_back();
      const Listing listing = ListedEntry(dir, host->d_name, host->d_type, entry);
      if (listing != Listing::Listed) {
        // One entry whose status cannot be read is left out, not its
        // siblings after it.
        if (listing == Listing::Failed && read.failure == 0) read.failure = errno;
        read.entries.pop_back();
        continue;
      }
      const std::string_view name = host->d_name;
      entry.nameAt = static_cast<uint32_t>(read.names.size());
      entry.nameSize = static_cast<uint32_t>(name.size());
      read.names.append(name.data(), name.size() + 1);  // with its terminating zero
    }
  }
}

void NameDirectoryEntries(DirectoryRead& read) {
  read.hostNames.clear();
  for (const ReadEntry& entry : read.entries) read.hostNames.emplace_back(read.HostNameOf(entry), entry.nameSize);
  DosNamesOf(std::span<const std::string_view>(read.hostNames), read.dosNames, read.byDosName);
}

DirectoryRead& ThisThreadsRead() {
  thread_local DirectoryRead read;
  return read;
}

void TrimDirectoryRead(DirectoryRead& read) {
  if (read.entries.capacity() <= EntriesKept) return;
  std::vector<ReadEntry>().swap(read.entries);
  std::string().swap(read.names);
  std::vector<std::string_view>().swap(read.hostNames);
  std::vector<Text<12>>().swap(read.dosNames);
  std::vector<uint32_t>().swap(read.byDosName);
}
