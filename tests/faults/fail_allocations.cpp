// Fails the allocations of the real tx's helper threads, for the test that a
// helper reading ahead that runs out of memory costs the walk nothing.
// Preloaded into tx (LD_PRELOAD), it lets every malloc of the process's
// main thread through and fails every one made on another thread with
// ENOMEM. The first failure creates the file TX_FAIL_MARK names, so the
// test knows a helper met one. tx itself holds no hook for this.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(size_t size);  // NOLINT: the C library's own name

namespace {

std::atomic<bool> marked{false};

// Only system calls here: nothing that could allocate.
void MarkOnce() {
  if (marked.exchange(true)) return;
  const char* mark = std::getenv("TX_FAIL_MARK");
  if (mark == nullptr) return;
  const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

}  // namespace

extern "C" void* malloc(size_t size) {  // NOLINT: replaces the C library's
  if (gettid() != getpid()) {
    MarkOnce();
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
