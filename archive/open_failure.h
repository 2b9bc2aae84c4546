#pragma once
// A file the walk listed that cannot be opened for reading.

#include <cstdint>

#include "run/exit_codes.h"

// A file that may not be read, or that vanished after the directory listed
// it (DOS errors 5 and 2), is passed over like a file without an archive;
// any other failure to open it stops the run.
constexpr bool PassedOverWhenUnopened(uint16_t openError) { return openError == FileNotFound || openError == AccessDenied; }
