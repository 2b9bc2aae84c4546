// Fails chosen reads of the real tx, for the tests of failed reads.
// Preloaded into tx (LD_PRELOAD), it lets every call through but, on the
// host name TX_FAIL_NAME, the kind of call TX_FAIL_CALL names:
//   getdents  a directory read (getdents64 on a directory of that name)
//   stat      a status lookup (fstatat of an entry of that name)
//   read      a read of an open file (pread of a file of that name)
//   statfs    a volume lookup (fstatfs of a directory of that name)
// Once TX_FAIL_AFTER such calls (default 0) have gone through, each one
// fails with TX_FAIL_ERRNO (default EIO). tx itself holds no hook for this.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool Chosen(const char* call, std::string_view hostName) {
  const char* wantedCall = std::getenv("TX_FAIL_CALL");
  const char* wantedName = std::getenv("TX_FAIL_NAME");
  if (wantedCall == nullptr || wantedName == nullptr || std::strcmp(wantedCall, call) != 0) return false;
  const size_t slash = hostName.rfind('/');
  if (slash != std::string_view::npos) hostName.remove_prefix(slash + 1);
  return hostName == wantedName;
}

// The host path of an open descriptor.
std::string_view PathOf(int fd, char (&path)[4096]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  return length < 0 ? std::string_view() : std::string_view(path, static_cast<size_t>(length));
}

// Whether this chosen call fails (the ones before TX_FAIL_AFTER do not).
bool FailsNow() {
  static int passed = 0;
  const char* after = std::getenv("TX_FAIL_AFTER");
  if (passed < (after == nullptr ? 0 : std::atoi(after))) {
    ++passed;
    return false;
  }
  const char* number = std::getenv("TX_FAIL_ERRNO");
  errno = number == nullptr ? EIO : std::atoi(number);
  return true;
}

template <typename Call>
Call Next(const char* name) {
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t getdents64(int fd, void* buffer, size_t size) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t)>("getdents64");
  char path[4096];
  if (Chosen("getdents", PathOf(fd, path)) && FailsNow()) return -1;
  return next(fd, buffer, size);
}

int fstatat(int dirFd, const char* name, struct stat* info, int flags) {
  static const auto next = Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  if (Chosen("stat", name) && FailsNow()) return -1;
  return next(dirFd, name, info, flags);
}

int fstatat64(int dirFd, const char* name, struct stat64* info, int flags) {
  static const auto next = Next<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
  if (Chosen("stat", name) && FailsNow()) return -1;
  return next(dirFd, name, info, flags);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  char path[4096];
  if (Chosen("read", PathOf(fd, path)) && FailsNow()) return -1;
  return next(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  char path[4096];
  if (Chosen("read", PathOf(fd, path)) && FailsNow()) return -1;
  return next(fd, buffer, count, offset);
}

int fstatfs(int fd, struct statfs* info) {
  static const auto next = Next<int (*)(int, struct statfs*)>("fstatfs");
  char path[4096];
  if (Chosen("statfs", PathOf(fd, path)) && FailsNow()) return -1;
  return next(fd, info);
}

int fstatfs64(int fd, struct statfs64* info) {
  static const auto next = Next<int (*)(int, struct statfs64*)>("fstatfs64");
  char path[4096];
  if (Chosen("statfs", PathOf(fd, path)) && FailsNow()) return -1;
  return next(fd, info);
}

}  // extern "C"
