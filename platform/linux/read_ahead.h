#pragma once
// The host side of reading ahead (see platform/read_ahead.h). The walk's
// thread reports how long the host made it wait; once several of the last
// waits were long (the disk, not the caches, answered), the helpers start
// on the tree the walk is in.

#include <cstddef>
#include <cstdint>
#include <string>

// The start of a wait to be noted, taken before the host is asked; 0 when
// no wait needs timing (reading ahead is off, or its helpers already asked
// for), which the notes below then pass over.
int64_t WaitStarted();
// When the walk has changed into a directory: one neither below nor above a
// walk's start begins a walk (one per drive walked), the tree the helpers
// read.
void NoteDirectoryEntered(const std::string& hostPath);
// After each directory the walk reads, with how many entries it held.
void NoteDirectoryRead(const std::string& hostPath, int64_t started, size_t entries);
// After the walk opened or asked the status of a file of the directory.
void NoteFileWait(const std::string& directoryHostPath, int64_t started);

// At the stop of the run: the helpers leave what they are reading and are
// waited for, so the process ends with its walk's thread alone.
void StopReadAhead();

// Whether the helpers run.
bool ReadAheadRunning();
