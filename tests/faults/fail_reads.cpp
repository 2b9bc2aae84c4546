// Fails chosen reads of the real tx, for the tests of failed reads.
// Preloaded into tx (LD_PRELOAD), it lets every call through but, on the
// host name TX_FAIL_NAME, the kind of call TX_FAIL_CALL names:
//   getdents  a directory read (getdents64 on a directory of that name)
//   stat      a status lookup (fstatat of an entry of that name)
//   read      a read of an open file (pread of a file of that name)
//   statfs    a volume lookup (fstatfs of a directory of that name)
//   statvfs   a volume lookup by path (statvfs of a directory of that name)
//   open      an open (open, openat or openat2 of an entry of that name)
//   fstat     a status lookup of an open file (fstat of a file of that name)
//   close     a close (close of a file of that name; the file is closed)
// Once TX_FAIL_AFTER such calls (default 0) have gone through, each one
// fails with TX_FAIL_ERRNO (default EIO).
//   swap      no failure: right before the first open of an entry of that
//             name, the entry is renamed away and a symbolic link to
//             TX_SWAP_TO put in its place, as a race with the walk would
//             do between listing a directory and entering it.
// tx itself holds no hook for this.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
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

// The entry name (relative to dirFd) replaced by a link, once.
void SwapWhenChosen(int dirFd, const char* name) {
  static bool swapped = false;
  const char* target = std::getenv("TX_SWAP_TO");
  if (swapped || target == nullptr || !Chosen("swap", name)) return;
  swapped = true;
  const int saved = errno;
  char away[4096];
  std::snprintf(away, sizeof away, "%s.swapped", name);
  if (renameat(dirFd, name, dirFd, away) == 0) symlinkat(target, dirFd, name);
  errno = saved;
}

// Whether an open of name fails now (and, before it, the swap).
bool OpenFails(int dirFd, const char* name) {
  SwapWhenChosen(dirFd, name);
  return Chosen("open", name) && FailsNow();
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

int open(const char* path, int flags, ...) {
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  if (OpenFails(AT_FDCWD, path)) return -1;
  return next(path, flags, mode);
}

int openat(int dirFd, const char* path, int flags, ...) {
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  if (OpenFails(dirFd, path)) return -1;
  return next(dirFd, path, flags, mode);
}

// On a 64-bit host the large-file names are the same calls.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int dirFd, const char* path, int flags, ...) __attribute__((alias("openat")));

// openat2 has no wrapper of its own: tx makes it through syscall(2).
long syscall(long number, ...) {  // NOLINT: the C library's own signature
  static const auto next = Next<long (*)(long, ...)>("syscall");
  va_list args;
  va_start(args, number);
  long a[6];
  for (long& argument : a) argument = va_arg(args, long);
  va_end(args);
  if (number == SYS_openat2 && OpenFails(static_cast<int>(a[0]), reinterpret_cast<const char*>(a[1]))) return -1;
  return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int fstat(int fd, struct stat* info) {
  static const auto next = Next<int (*)(int, struct stat*)>("fstat");
  char path[4096];
  if (Chosen("fstat", PathOf(fd, path)) && FailsNow()) return -1;
  return next(fd, info);
}

int fstat64(int fd, struct stat64* info) {
  static const auto next = Next<int (*)(int, struct stat64*)>("fstat64");
  char path[4096];
  if (Chosen("fstat", PathOf(fd, path)) && FailsNow()) return -1;
  return next(fd, info);
}

int close(int fd) {
  static const auto next = Next<int (*)(int)>("close");
  char path[4096];
  const bool fails = Chosen("close", PathOf(fd, path)) && FailsNow();
  const int saved = errno;
  const int closed = next(fd);
  if (!fails) return closed;
  errno = saved;
  return -1;
}

int statvfs(const char* path, struct statvfs* info) {
  static const auto next = Next<int (*)(const char*, struct statvfs*)>("statvfs");
  if (Chosen("statvfs", path) && FailsNow()) return -1;
  return next(path, info);
}

int statvfs64(const char* path, struct statvfs64* info) {
  static const auto next = Next<int (*)(const char*, struct statvfs64*)>("statvfs64");
  if (Chosen("statvfs", path) && FailsNow()) return -1;
  return next(path, info);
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
