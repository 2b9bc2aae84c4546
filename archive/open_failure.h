#pragma once
// A file the walk listed that cannot be opened for reading.

#include "platform/disk.h"

#include "run/exit_codes.h"

// A file that may not be read, or that vanished after the directory listed
// it (DOS errors 5 and 2), or whose failed read the host has reported, is
// passed over like a file without an archive; any other failure to open it
// (no file handle left) stops the run.
constexpr bool PassedOverWhenUnopened(const OpenResult& opened) {
  return opened.reported || opened.error == FileNotFound || opened.error == AccessDenied;
}
