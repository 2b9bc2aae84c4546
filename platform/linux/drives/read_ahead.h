#pragma once
// The host side of reading ahead (see platform/read_ahead.h). The walk's
// thread times how long the host makes it wait; once several of the last
// waits were long (the disk, not the caches, answered), the helpers start
// on the tree the walk is in.

#include <cstddef>
#include <cstdint>
#include <string>

// What the walk waited for: a directory read, or the open or status of a
// file of a directory.
enum class WaitKind : uint8_t { DirectoryRead, File };

// Times one wait of the walk's thread on the host, from its making to its
// end, and notes it; nothing is timed once the helpers were asked for, or
// when reading ahead is off.
class TimedWait {
 public:
  TimedWait(WaitKind kind, const std::string& directoryHostPath);
  ~TimedWait();
  TimedWait(const TimedWait&) = delete;
  TimedWait& operator=(const TimedWait&) = delete;

  size_t entries = 0;  // of a directory read: how many entries it held

 private:
  const std::string& directory_;
  int64_t started_;
  WaitKind kind_;
};

// One wait of that many nanoseconds (what TimedWait notes).
void NoteWait(WaitKind kind, const std::string& directoryHostPath, int64_t nanoseconds, size_t entries);
// When the walk has changed into a directory: one neither below nor above a
// walk's start begins a walk (one per drive walked), the tree the helpers
// read.
void NoteDirectoryEntered(const std::string& hostPath);

// At the stop of the run: the helpers leave what they are reading and are
// waited for, so the process ends with its walk's thread alone.
void StopReadAhead();

// Whether the helpers run.
bool ReadAheadRunning();
