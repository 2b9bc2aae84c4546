#pragma once
// The DOS view of the drives: DOS paths resolved to directories of a
// drive, component by component, through the DOS names (aliases included)
// of each directory on the way; and the start of the drives, which makes
// the table and enters the working directory.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/drive_table.h"

// What the start of the drives has to say on standard error: a warning
// for each drive left out, and the refusal of a value that cannot be used.
struct DriveStart {
  std::vector<std::string> warnings;
  std::string refusal;  // empty when the table was made
};
// Makes the drive table from a TROVEX_DRIVES value ("C=/;D=/srv/bbs";
// relative host directories are taken from workingDir, see
// ParseDrivePairs) and makes current the drive that holds workingDir, at
// that directory, else the first drive. A drive whose source cannot be
// entered is left out of the table: a drive that does not exist. A value
// that cannot be read, or that leaves no drive, is refused. Forgets every
// cached directory.
DriveStart StartDrives(std::string_view value, std::string_view workingDir);
// The drives from the environment (without TROVEX_DRIVES, drive C at the
// host root) and the working directory, on first use: the warnings go to
// standard error, and a refusal stops the process with exit code 1.
void EnsureDrives();

using ResolvedDirectory = DirectoryPlace;

// "C:\UTIL", "UTIL\OLD", "..", "D:", "\" and "" (the current directory of
// the current drive). Each name is cut to 8.3 and must be a directory of
// the one before it; ".." at a root stays there; a directory too deep for
// a full path of 255 characters is not found.
std::optional<ResolvedDirectory> ResolveDirectory(std::string_view dosPath);
// The same into a place the caller keeps, whose texts' memory serves one
// call after another; false where ResolveDirectory gives nothing (the place
// then holds no directory).
bool ResolveDirectoryInto(std::string_view dosPath, ResolvedDirectory& at);
// The current directory of the current drive, as ResolveDirectory("") gives
// it, in a place written over at each call (the walk asks in every
// directory it lists): valid until the next call.
const ResolvedDirectory& CurrentPlace();

// A path whose last component names a file: the directory before it and
// that name ("C:\A\B.ZIP" -> "C:\A\", "B.ZIP"; "D:X" -> "D:", "X").
struct SplitPath {
  std::string_view directory;
  std::string_view name;
};
SplitPath SplitFilePath(std::string_view dosPath);

// Tells the snapshot cache to keep the way to the drive's current
// directory; after each change of it.
void KeepCurrentDirectory(const DriveRecord& drive);
