#pragma once
// DOS paths resolved to host directories, component by component, through
// the DOS names (aliases included) of each directory on the way.

#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/drive_table.h"

struct ResolvedDirectory {
  DriveRecord* drive = nullptr;
  std::string dosPath;   // "C:\" or "C:\UTIL\OLD"
  std::string hostPath;
};

// "C:\UTIL", "UTIL\OLD", "..", "D:", "\" and "" (the current directory of
// the current drive). Each name is cut to 8.3 and must be a directory of
// the one before it; ".." at a root stays there; a directory too deep for
// a full path of 255 characters is not found.
std::optional<ResolvedDirectory> ResolveDirectory(std::string_view dosPath);

// A path whose last component names a file: the directory before it and
// that name ("C:\A\B.ZIP" -> "C:\A\", "B.ZIP"; "D:X" -> "D:", "X").
struct SplitPath {
  std::string_view directory;
  std::string_view name;
};
SplitPath SplitFilePath(std::string_view dosPath);

// Makes hostDir (inside the drive's host directory) the drive's current
// directory when every directory on the way is listed and the last can be
// entered; otherwise the drive's root.
void EnterHostDirectory(DriveRecord& drive, std::string_view hostDir);

bool IsDriveRoot(std::string_view dosPath);
