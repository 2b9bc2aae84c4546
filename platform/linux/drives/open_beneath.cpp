#include "platform/linux/drives/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/linux/drives/host_paths.h"
#include "platform/linux/base/interrupted_calls.h"

namespace {

// Set once the kernel has said it has no openat2 (before Linux 5.6).
std::atomic<bool> NoOpenat2{false};

// The whole relative path in one call that the kernel keeps beneath dirFd
// and off every link; nothing when the kernel cannot (errno then says why
// the caller should walk the path itself).
int OpenNoLinksBeneath(int dirFd, const char* relative, int flags) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags) | O_NOFOLLOW;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return RetryInterrupted([&] { return static_cast<int>(syscall(SYS_openat2, dirFd, relative, &how, sizeof how)); });
}

// The way from dirFd down relative, one directory at a time, none of them
// through a link. dirFd stays open.
int WalkBeneath(int dirFd, std::string_view relative, int flags, bool followLast) {
  int at = dirFd;
  std::string name;
  for (;;) {
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    const size_t end = relative.find('/');
    name.assign(relative.substr(0, end));
    if (end == std::string_view::npos || relative.find_first_not_of('/', end) == std::string_view::npos) {
      const int fd = OpenEntryAt(at, name.c_str(), flags, followLast);
      const int error = errno;
      if (at != dirFd) close(at);
      errno = error;
      return fd;
    }
    relative.remove_prefix(end);
    const int next = OpenEntryAt(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, false);
    const int error = errno;
    if (at != dirFd) close(at);
    if (next < 0) {
      errno = error;
      return -1;
    }
    at = next;
  }
}

}  // namespace

int OpenEntryAt(int dirFd, const char* name, int flags, bool followLast) {
  if (!followLast) flags |= O_NOFOLLOW;
  return RetryInterrupted([&] { return openat(dirFd, name, flags); });
}

int OpenBeneath(const std::string& root, const std::string& path, int flags, bool followLast) {
  if (path == root || !IsHostAncestorOrSelf(root, path))
    return RetryInterrupted([&] { return open(path.c_str(), flags); });
  const std::string_view relative = std::string_view(path).substr(root == "/" ? 1 : root.size() + 1);
  const int rootFd = RetryInterrupted([&] { return open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (rootFd < 0) return -1;
  int fd = -1;
  bool walk = true;
  // A path as long as the host's limit is walked: the kernel takes no longer one.
  if (!followLast && relative.size() < PATH_MAX && !NoOpenat2.load(std::memory_order_relaxed)) {
    fd = OpenNoLinksBeneath(rootFd, std::string(relative).c_str(), flags);
    if (fd < 0 && errno == ENOSYS) NoOpenat2.store(true, std::memory_order_relaxed);
    // EPERM: a sandbox that refuses the call; EAGAIN: the kernel could not
    // be sure of the way; the walk gives the answer.
    walk = fd < 0 && (errno == ENOSYS || errno == EPERM || errno == EAGAIN || errno == ENAMETOOLONG);
  }
  if (walk) fd = WalkBeneath(rootFd, relative, flags, followLast);
  const int error = errno;
  close(rootFd);
  errno = error;
  return fd;
}
