// Reading ahead on helper threads. The walk reads one directory, then one
// file, at a time, and on a cold disk it mostly waits. Helpers walk the same
// tree ahead of it, depth first in the same DOS name order, several
// directories at once: each reads a directory's entries, asks the status of
// the files the walk will ask about, and has the first block of every file
// it will open read in the background. The walk then finds what it reads in
// the host's caches. Nothing the helpers learn is handed to the walk, so its
// results cannot depend on them.
//
// What the helpers share with the walk is read-only once they start: they
// read directories through the walk's own directory reader (each with its
// own working memory), so they meet the same entries under the same DOS
// names, and they ask the walk's interest test, a pure function of a copy
// made before they start. The mount table they consult is kept under a
// lock of its own.
//
// The helpers wait for work once the tree is read. At the end of the run
// they are told to stop, leave the directory they are reading, and are
// waited for; what they share lives on the heap and is never freed, so
// nothing they use is torn down under them.

#include "platform/linux/drives/read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/linux/drives/directory_reader.h"
#include "platform/linux/drives/environment_settings.h"
#include "platform/linux/drives/host_paths.h"
#include "platform/linux/drives/pseudo_filesystems.h"
#include "platform/read_ahead.h"

namespace {

// A wait this long (an open, a status, a directory read with this much
// more per entry) did not come from the caches: warm, an open or a status
// takes a few microseconds and a directory about half a microsecond per
// entry.
constexpr int64_t SlowWaitNs = 40'000;
constexpr int64_t SlowWaitPerEntryNs = 1'500;
// The helpers start once this many of the last eight waits were slow: one
// slow wait may be the walk's thread put aside by a busy machine.
constexpr int SlowWaitsToStart = 4;
// They mostly wait on the disk, not on a processor: up to two per core.
constexpr unsigned MostHelpers = 32;
constexpr unsigned HelpersPerCore = 2;
// Directories waiting for a helper. Beyond this the ones the walk reaches
// last are dropped: the walk reads them itself, only without help.
constexpr size_t MostPending = 4096;
// How far the helpers may run ahead of the walk: directories they have read
// beyond those the walk has gone into. Far enough that the walk, which takes
// a directory from the caches in microseconds, does not catch them up; near
// enough that a large tree is not read into the caches long before the walk
// gets there (and out again by what follows).
constexpr int64_t MostDirectoriesAhead = 512;
// Helpers that reached the distance sleep until the walk has come this near,
// so the walk wakes them once for many directories.
constexpr int64_t AheadToWake = MostDirectoriesAhead / 2;
// How much of a file the walk's first read of it takes (the read window).
constexpr off_t FirstBlock = off_t{64} * 1024;
// Each helper holds at most two handles at once; below this limit they
// could take one the walk needs.
constexpr rlim_t FewestHandles = 256;

enum class Mode : uint8_t { Never, WhenSlow, Always };

struct Pending {
  std::string hostPath;
  dev_t device = 0;  // the parent's; 0 for a starting directory
  // Where the walk meets it: the place of each directory on the way in its
  // parent's DOS name order, from the start down. The walk goes through the
  // tree in the order of these, a directory before what lies in it.
  std::vector<uint32_t> walkOrder;
};

struct WalkMeetsFirst {
  bool operator()(const Pending& a, const Pending& b) const { return a.walkOrder < b.walkOrder; }
};

struct Shared {
  std::mutex lock;
  std::condition_variable work;
  // Read next is the one the walk meets first: several helpers then read
  // close to where the walk goes, not across the tree. At most MostPending.
  std::multiset<Pending, WalkMeetsFirst> pending;
  ReadAheadTest test;  // set before the helpers start, never changed after
  bool subdirectories = true;
  std::atomic<bool> stopping{false};
  std::vector<pthread_t> helpers;
  std::atomic<int64_t> read{0};        // directories the helpers have taken to read
  std::atomic<int64_t> entered{0};     // directories the walk has gone down into
  std::atomic<int> waitingForWalk{0};  // helpers that far ahead, woken as the walk goes on
};

Mode RunMode = Mode::Never;
Shared* State = nullptr;  // never freed, see above

// Kept by the walk's thread alone: the directories the walk started from
// (one per drive walked), whether the helpers were asked for and run, and
// the last eight waits, one bit each, the latest lowest.
std::vector<std::string> WalkStarts;
std::string LastEntered;  // a directory above it entered next is the way back up
uint32_t StartsHanded = 0;
bool Asked = false;
bool Running = false;
unsigned RecentWaits = 0;

void LookAtFile(int directory, const char* name, ReadAheadInterest interest) {
  if (interest == ReadAheadInterest::Details) {
    struct stat info;
    fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT);
  } else if (interest == ReadAheadInterest::Contents) {
    const int fd = openat(directory, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    posix_fadvise(fd, 0, FirstBlock, POSIX_FADV_WILLNEED);
    close(fd);
  }
}

// Reads one directory ahead, through the reader the walk's snapshots come
// from; children gets its subdirectories, in DOS name order, when the walk
// will go into them.
void ReadAheadDirectory(const Pending& pending, DirectoryRead& read, std::vector<Pending>& children) {
  const int fd = open(pending.hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat self;
  // Another file system (mounted since its parent was read) is left to the walk.
  if (fstat(fd, &self) != 0 || (pending.device != 0 && self.st_dev != pending.device)) {
    close(fd);
    return;
  }
  OpenDirectory dir;
  dir.fd = fd;
  dir.device = self.st_dev;
  dir.mayHoldMounts = MayHoldMountPoint(self.st_dev, self.st_ino);
  ReadDirectoryEntries(dir, read, &State->stopping);
  NameDirectoryEntries(read);
  for (const uint32_t k : read.byDosName) {
    if (State->stopping.load(std::memory_order_relaxed)) break;
    const ReadEntry& entry = read.entries[k];
    const char* name = read.HostNameOf(entry);
    if (!entry.directory) {
      LookAtFile(fd, name, State->test(read.dosNames[k].view()));
    } else if (State->subdirectories && (!entry.statusKnown || entry.device == self.st_dev)) {
      // A directory on another file system (a mount point, one the
      // automounter would mount) is left to the walk.
      Pending& child = children.emplace_back();
      child.hostPath = JoinHostPath(pending.hostPath, name);
      child.device = self.st_dev;
      child.walkOrder = pending.walkOrder;
      child.walkOrder.push_back(static_cast<uint32_t>(children.size()));
    }
  }
  close(fd);
  TrimDirectoryRead(read);
}

// Counts one more directory read ahead, once that keeps the helpers within
// their distance of the walk (a helper that far ahead sleeps until the walk
// has come near, so it takes no processor from the walk);
// false when they are told to stop first.
bool TakeTurnToRead() {
  for (;;) {
    int64_t read = State->read.load();
    if (read - State->entered.load() < MostDirectoriesAhead) {
      if (State->read.compare_exchange_weak(read, read + 1)) return !State->stopping;
      continue;
    }
    std::unique_lock<std::mutex> hold(State->lock);
    ++State->waitingForWalk;
    State->work.wait(hold, [] { return State->stopping || State->read.load() - State->entered.load() < AheadToWake; });
    --State->waitingForWalk;
    if (State->stopping) return false;
  }
}

void HelpUntilStopped() {
  DirectoryRead& read = ThisThreadsRead();
  std::vector<Pending> children;
  for (;;) {
    Pending next;
    {
      std::unique_lock<std::mutex> hold(State->lock);
      State->work.wait(hold, [] { return State->stopping || !State->pending.empty(); });
      if (State->stopping) return;
      next = std::move(State->pending.extract(State->pending.begin()).value());
    }
    if (!TakeTurnToRead()) return;
    children.clear();
    ReadAheadDirectory(next, read, children);
    if (children.empty()) continue;
    {
      std::lock_guard<std::mutex> hold(State->lock);
      for (Pending& child : children) State->pending.insert(std::move(child));
      // Beyond the room, the ones the walk meets last are dropped.
      while (State->pending.size() > MostPending) State->pending.erase(std::prev(State->pending.end()));
    }
    State->work.notify_all();
  }
}

// A helper that runs out of memory ends (the new handler throws on a
// helper's thread only): what it would have read, the walk reads itself.
void* Helper(void*) {
  try {
    HelpUntilStopped();
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

// Helpers take no signals: the walk's thread acts on every one. False when
// they may not run (too few handles to share).
bool StartHelpers() {
  rlimit handles{};
  if (getrlimit(RLIMIT_NOFILE, &handles) != 0 || handles.rlim_cur < FewestHandles) return false;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned k = 0; k < std::min(MostHelpers, HelpersPerCore * cores); ++k) {
    pthread_t helper;
    // A helper the host will not give is one fewer; the walk goes on.
    if (pthread_create(&helper, nullptr, Helper, nullptr) != 0) break;
    State->helpers.push_back(helper);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return !State->helpers.empty();
}

}  // namespace

void AllowReadAhead(ReadAheadTest test, bool subdirectories) {
  const std::string_view mode = SettingWord(EnvironmentSetting::ReadAhead);
  RunMode = mode == "never" ? Mode::Never : mode == "always" ? Mode::Always : Mode::WhenSlow;
  if (RunMode == Mode::Never || test == nullptr || State != nullptr) return;
  State = new Shared;
  State->test = std::move(test);
  State->subdirectories = subdirectories;
}

namespace {

void HandToHelpers(const std::string& hostPath) {
  {
    std::lock_guard<std::mutex> hold(State->lock);
    // A start (the next drive) comes after everything of the one before.
    Pending start;
    start.hostPath = hostPath;
    start.walkOrder.push_back(StartsHanded++);
    State->pending.insert(std::move(start));
    while (State->pending.size() > MostPending) State->pending.erase(std::prev(State->pending.end()));
  }
  State->work.notify_all();
}

void StartOn(const std::string& hostPath) {
  Asked = true;
  Running = StartHelpers();
  if (!Running) return;
  // A wait on the way to a walk's start hands nothing yet: the start goes
  // to the helpers once the walk has entered it.
  for (const std::string& start : WalkStarts) {
    if (IsHostAncestorOrSelf(start, hostPath)) {
      HandToHelpers(start);
      return;
    }
  }
}

void Observe(const std::string& hostPath, bool slow) {
  RecentWaits = (RecentWaits << 1 | (slow ? 1u : 0u)) & 0xFFu;
  if (RunMode == Mode::Always || std::popcount(RecentWaits) >= SlowWaitsToStart) StartOn(hostPath);
}

int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

TimedWait::TimedWait(WaitKind kind, const std::string& directoryHostPath)
    : directory_(directoryHostPath), started_(State != nullptr && !Asked ? Now() : 0), kind_(kind) {}

TimedWait::~TimedWait() {
  if (started_ != 0) NoteWait(kind_, directory_, Now() - started_, entries);
}

void NoteWait(WaitKind kind, const std::string& directoryHostPath, int64_t nanoseconds, size_t entries) {
  if (State == nullptr || Asked) return;
  const int64_t slow =
      kind == WaitKind::DirectoryRead ? SlowWaitNs + SlowWaitPerEntryNs * static_cast<int64_t>(entries) : SlowWaitNs;
  Observe(directoryHostPath, nanoseconds >= slow);
}

void NoteDirectoryEntered(const std::string& hostPath) {
  if (State == nullptr) return;
  // Counted while the helpers run, which count from their start: a way
  // down, not the way back up.
  if (Running) {
    if (!IsHostAncestorOrSelf(hostPath, LastEntered)) {
      const int64_t entered = State->entered.fetch_add(1) + 1;
      if (State->waitingForWalk.load() > 0 && State->read.load() - entered < AheadToWake) {
        std::lock_guard<std::mutex> hold(State->lock);
        State->work.notify_all();
      }
    }
    LastEntered = hostPath;
  }
  // Below a start is inside that walk; above one is the way back up from it.
  for (const std::string& start : WalkStarts)
    if (IsHostAncestorOrSelf(start, hostPath) || IsHostAncestorOrSelf(hostPath, start)) return;
  // The start of a walk (the next drive): read ahead at once when the
  // helpers already run, as the disk was slow before.
  WalkStarts.push_back(hostPath);
  if (Running) HandToHelpers(hostPath);
}

bool ReadAheadRunning() { return State != nullptr && !State->helpers.empty(); }

void StopReadAhead() {
  if (State == nullptr || State->helpers.empty()) return;
  {
    std::lock_guard<std::mutex> hold(State->lock);
    State->stopping = true;
  }
  State->work.notify_all();
  for (const pthread_t helper : State->helpers) pthread_join(helper, nullptr);
  State->helpers.clear();
  Running = false;
}
