#pragma once
// The host side of reading ahead (see platform/read_ahead.h). The walk's
// thread reports how long the host made it wait; once several of the last
// waits were long (the disk, not the caches, answered), the helpers start
// on the tree the walk is in.

#include <cstddef>
#include <cstdint>
#include <string>

// After each directory the walk reads: how long the reading took, and how
// many entries it held.
void NoteDirectoryRead(const std::string& hostPath, int64_t nanoseconds, size_t entries);
// After the walk opened or asked the status of a file of the directory.
void NoteFileWait(const std::string& directoryHostPath, int64_t nanoseconds);

// At the stop of the run: the helpers leave what they are reading and are
// waited for, so the process ends with its walk's thread alone.
void StopReadAhead();

// Whether the helpers run.
bool ReadAheadRunning();

// Nanoseconds on a steady clock, to time a wait with.
int64_t ReadAheadClock();
