#pragma once
// The exit codes of tx, named once. A fatal input/output stop ends with the
// DOS error number of its failure, so the DOS error numbers the host's
// failures map to are exit codes too; the other stops have codes of their own.

#include <cstdint>

// DOS error numbers (the critical errors from 150 up), as the run-time
// support reports them.
enum DosError : uint16_t {
  NoDosError = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  InsufficientMemory = 8,
  DiskWriteError = 101,  // a write that ended short of its bytes: the disk is full
  DriveNotReady = 152,
  DeviceWriteFault = 160,
  DeviceReadFault = 161,
  HardwareFailure = 162,  // every other failure of the host
};

// The stops that are no input/output failure.
enum ExitCode : uint8_t {
  ExitDone = 0,            // the walk ended, the abort key, a help screen
  ExitBadRequest = 1,      // an impossible combination of options, a setting refused
  ExitBrokenPipe = 141,    // the reader of standard output went away: as a tool killed by SIGPIPE
  ExitHeapOverflow = 203,  // the file table could not be allocated
  ExitBreak = 255,         // a break request
};
