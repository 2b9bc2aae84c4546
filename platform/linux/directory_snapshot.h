#pragma once
// One host directory as DOS sees it, read once: its listed entries with
// their DOS names, attributes, times and sizes, sorted for enumeration and
// for lookup by DOS name. The type of a directory entry tells a file from a
// directory without a stat, so the time, size and read-only bit of most
// entries are only asked for when someone needs them. Snapshots are kept in a small cache, so a change
// of directory into a subdirectory resolves its name without reading the
// parent again.

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/text.h"

// A host name kept in the store of names of its snapshot, zero terminated
// there; "" for "." and "..".
struct HostNameText {
  const char* text = "";
  uint32_t size = 0;
  const char* c_str() const { return text; }
  std::string_view view() const { return {text, size}; }
  operator std::string_view() const { return view(); }  // NOLINT: reads as the name it is
  bool empty() const { return size == 0; }
  friend bool operator==(const HostNameText& a, std::string_view b) { return a.view() == b; }
};

struct SnapshotEntry {
  Text<12> Name;  // DOS name
  // The directory and hidden bits are always known; the read-only bit, the
  // time and the size once DetailsKnown (see EntryDetailsOf).
  mutable uint8_t Attr = 0;
  mutable int32_t Time = 0;
  mutable int32_t Size = 0;
  mutable bool DetailsKnown = true;
  HostNameText HostName;  // empty for "." and ".."
};

// What tells that a directory changed since it was read.
struct DirectoryIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
};

struct DirectorySnapshot {
  DirectorySnapshot() = default;
  DirectorySnapshot(const DirectorySnapshot&) = delete;
  DirectorySnapshot& operator=(const DirectorySnapshot&) = delete;
  ~DirectorySnapshot();

  std::string HostPath;
  // The directory stays open while its snapshot lives: the details of its
  // entries and its subdirectories are asked relative to it, not by path.
  // -1 once given back for want of descriptors: then they are asked by path.
  mutable int Handle = -1;
  bool ReadOnlyVolume = false;
  bool MayHoldMounts = true;  // a mount point may be one of its subdirectories
  bool DriveRoot = false;  // a drive root lists no "." and ".."
  std::vector<SnapshotEntry> Entries;  // "." and ".." first but at a drive root, then by DOS name
  std::unique_ptr<char[]> HostNames;   // the host names of the entries, one after another
  size_t FirstNamed = 0;               // index of the first entry after "." and ".."
  DirectoryIdentity Identity;
};

// Fills in the time, size and read-only bit of an entry of the snapshot
// when they are not known yet. A file gone since the directory was read
// keeps time and size 0.
const SnapshotEntry& EntryDetailsOf(const DirectorySnapshot& snapshot, const SnapshotEntry& entry);

// The cached snapshot as it is, without asking whether the directory
// changed; a fresh one when none is cached.
std::shared_ptr<const DirectorySnapshot> PresentSnapshot(const std::string& hostPath, bool driveRoot);
// Reads the directory afresh (and caches it); nullptr when it cannot be read
// or lies on a pseudo file system.
std::shared_ptr<const DirectorySnapshot> ReadSnapshot(const std::string& hostPath, bool driveRoot);
// The cached snapshot while the directory is unchanged, else a fresh one.
std::shared_ptr<const DirectorySnapshot> CachedSnapshot(const std::string& hostPath, bool driveRoot);
// The directory can be entered (read and searched by the user, on a file
// system of a disk): its snapshot, read now and kept for a find first that
// follows at once; nullptr when it cannot. Entering a directory and listing
// it is what a walk does at every step, and this way it reads it once.
std::shared_ptr<const DirectorySnapshot> EnterSnapshot(const std::string& hostPath, bool driveRoot);
// For a find first: the snapshot the change of directory just before has
// read, else a fresh read.
std::shared_ptr<const DirectorySnapshot> FindFirstSnapshot(const std::string& hostPath, bool driveRoot);
// Closes the directory handles the cached snapshots keep; false when there
// were none.
bool ReleaseDirectoryHandles();
// Opens through open(2) or openat(2); when the process has run out of
// descriptors, the handles the snapshots keep are given back and the open
// is tried once more, so keeping them never makes an open fail.
template <typename OpenCall>
int OpenGivingBackHandles(OpenCall open) {
  const int fd = open();
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !ReleaseDirectoryHandles()) return fd;
  return open();
}
// Any other disk call in between makes the next find first read afresh.
void ForgetEnteredSnapshot();
// The entry of a DOS name ("." and ".." not included); nullptr when none.
const SnapshotEntry* FindDosName(const DirectorySnapshot& snapshot, std::string_view dosName);
// The entry of a host name; nullptr when none is listed.
const SnapshotEntry* FindHostName(const DirectorySnapshot& snapshot, std::string_view hostName);
void ForgetSnapshots();
