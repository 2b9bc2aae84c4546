#pragma once
// One host directory as DOS sees it, read once: its listed entries with
// their DOS names, attributes, times and sizes, sorted for enumeration and
// for lookup by DOS name. Snapshots are kept in a small cache, so a change
// of directory into a subdirectory resolves its name without reading the
// parent again.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

struct SnapshotEntry {
  Text<12> Name;  // DOS name
  uint8_t Attr = 0;
  int32_t Time = 0;
  int32_t Size = 0;
  std::string HostName;  // empty for "." and ".."
};

// What tells that a directory changed since it was read.
struct DirectoryIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
};

struct DirectorySnapshot {
  std::string HostPath;
  bool DriveRoot = false;  // a drive root lists no "." and ".."
  std::vector<SnapshotEntry> Entries;  // "." and ".." first but at a drive root, then by DOS name
  size_t FirstNamed = 0;               // index of the first entry after "." and ".."
  DirectoryIdentity Identity;
};

// Reads the directory afresh (and caches it); nullptr when it cannot be read
// or lies on a pseudo file system.
std::shared_ptr<const DirectorySnapshot> ReadSnapshot(const std::string& hostPath, bool driveRoot);
// The cached snapshot while the directory is unchanged, else a fresh one.
std::shared_ptr<const DirectorySnapshot> CachedSnapshot(const std::string& hostPath, bool driveRoot);
// The entry of a DOS name ("." and ".." not included); nullptr when none.
const SnapshotEntry* FindDosName(const DirectorySnapshot& snapshot, std::string_view dosName);
// The entry of a host name; nullptr when none is listed.
const SnapshotEntry* FindHostName(const DirectorySnapshot& snapshot, std::string_view hostName);
void ForgetSnapshots();
