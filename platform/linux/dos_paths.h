#pragma once
// The DOS view of the drives: DOS paths resolved to directories of a
// drive, component by component, through the DOS names (aliases included)
// of each directory on the way. The drives are started on first use (see
// drive_start.h).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/drives/directory_steps.h"
#include "platform/linux/drives/drive_start.h"
#include "platform/linux/drives/drive_table.h"
#include "platform/linux/drives/snapshot_cache.h"

// "C:\UTIL", "UTIL\OLD", "..", "D:", "\" and "" (the current directory of
// the current drive). Each name is cut to 8.3 and must be a directory of
// the one before it; ".." at a root stays there; a directory too deep for
// a full path of 255 characters is not found.
std::optional<ResolvedDirectory> ResolveDirectory(std::string_view dosPath);
// The same into a place the caller keeps, whose texts' memory serves one
// call after another; false where ResolveDirectory gives nothing (the place
// then holds no directory). A directory too deep gives its DOS path to
// tooLong when given.
bool ResolveDirectoryInto(std::string_view dosPath, ResolvedDirectory& at, std::string* tooLong = nullptr);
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

// The file a DOS path names: the directory before its last name, that
// directory's listing as it stands, and the entry of the name in it; none
// for a path ending in a separator or naming nothing listed.
struct NamedFile {
  ResolvedDirectory directory;
  std::shared_ptr<const DirectorySnapshot> snapshot;
  const SnapshotEntry* entry = nullptr;
};
std::optional<NamedFile> FindNamedFile(std::string_view dosPath);
