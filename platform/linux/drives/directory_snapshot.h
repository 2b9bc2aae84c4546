#pragma once
// One directory of a drive as DOS sees it, read once: its listed entries
// with their DOS names, attributes, times and sizes, sorted for enumeration
// and for lookup by DOS name. On a host directory the type of an entry
// tells a file from a directory without a status, so the time, size and
// read-only bit of most entries are only asked for when someone needs them
// (see FillEntryDetails in drive_kinds.h).

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/linux/drives/drive_table.h"
#include "platform/linux/base/interrupted_calls.h"
#include "run/packed_time.h"
#include "run/text.h"

// The name of an entry on its drive's source (the host name of a host
// directory's entry), kept in the store of names of its snapshot, zero
// terminated there; "" for "." and "..".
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
  // time and the size once DetailsKnown.
  mutable uint8_t Attr = 0;
  mutable PackedTime Time = 0;
  mutable uint64_t Size = 0;  // the true size
  mutable bool DetailsKnown = true;
  // Listed as a link to a regular file: opening it follows the link, as
  // opening any other file never does.
  bool Link = false;
  HostNameText HostName;  // empty for "." and ".."
};

// What tells that a host directory changed since it was read.
struct DirectoryIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
};

// What a snapshot of a host directory keeps of the directory.
struct HostDirectoryFacts {
  // The directory stays open while its snapshot lives: the details of its
  // entries and its subdirectories are asked relative to it, not by path.
  // -1 once given back for want of descriptors: then they are asked by path.
  mutable int Handle = -1;
  // The root of its drive, below which nothing is reached through a link
  // when it is asked by path (see open_beneath.h).
  const DriveRecord* Drive = nullptr;
  bool MayHoldMounts = true;   // a mount point may be one of its subdirectories
  bool OwnerMayEnter = false;  // owned by the process, which its bits let read and search
  DirectoryIdentity Identity;
};

struct DiskImage;
struct ImageDirectory;
// What a snapshot of a directory in a disk image keeps of it.
struct ImageDirectoryFacts {
  std::shared_ptr<DiskImage> Image;
  // The directory as read from the image; its named entries are those of
  // the snapshot from FirstNamed on, in the same order.
  std::shared_ptr<const ImageDirectory> Directory;
  // Where this directory and every one above it begin in the image: a
  // subdirectory that begins at one of them is a loop and is not entered.
  std::vector<uint64_t> Starts;
};

// What a snapshot of a recorded directory keeps of it: the host's errno
// of each entry whose status failed when it was recorded, by its index.
struct RecordedDirectoryFacts {
  std::vector<std::pair<size_t, int>> StatusErrors;
};

// One alternative per DriveKind, in its order: what the snapshot of a
// directory of that kind keeps of it.
using DirectoryFacts = std::variant<HostDirectoryFacts, ImageDirectoryFacts, RecordedDirectoryFacts>;
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(DriveKind::HostDirectory), DirectoryFacts>,
                             HostDirectoryFacts> &&
              std::is_same_v<std::variant_alternative_t<static_cast<size_t>(DriveKind::Image), DirectoryFacts>,
                             ImageDirectoryFacts> &&
              std::is_same_v<std::variant_alternative_t<static_cast<size_t>(DriveKind::Recorded), DirectoryFacts>,
                             RecordedDirectoryFacts>);

struct DirectorySnapshot {
  DirectorySnapshot();
  DirectorySnapshot(const DirectorySnapshot&) = delete;
  DirectorySnapshot& operator=(const DirectorySnapshot&) = delete;
  ~DirectorySnapshot();

  const void* Volume = nullptr;  // which source Path lies on (see VolumeOf)
  std::string Path;              // where the directory is on its source
  std::string DosPath;           // the DOS path it was read by
  bool ReadOnlyVolume = false;
  bool DriveRoot = false;              // a drive root lists no "." and ".."
  std::vector<SnapshotEntry> Entries;  // "." and ".." first but at a drive root, then by DOS name
  std::unique_ptr<char[]> HostNames;   // the names of the entries, one after another
  size_t HostNamesRoom = 0;            // bytes HostNames holds, when it came from HostNameStore
  size_t FirstNamed = 0;               // index of the first entry after "." and ".."
  DirectoryFacts Facts;                // its kind, and what that kind keeps

  // The other snapshots alive (see ReleaseDirectoryHandles).
  mutable const DirectorySnapshot* PreviousAlive = nullptr;
  mutable const DirectorySnapshot* NextAlive = nullptr;
};

// A snapshot to fill for a host directory: one given back before, its
// memory kept, when there is one (a walk reads directory after directory,
// and each would allocate its lists anew), else a new one. Made and given
// back on the walk's thread only.
std::shared_ptr<DirectorySnapshot> ReusedSnapshot();
// Room for size bytes of host names in the snapshot's HostNames, the room
// it has kept when it is enough.
char* HostNameStore(DirectorySnapshot& snapshot, size_t size);

// The kind of drive that read the snapshot (an image met on a host drive is
// read by the image kind).
inline DriveKind KindOf(const DirectorySnapshot& snapshot) { return static_cast<DriveKind>(snapshot.Facts.index()); }

// The entry of a DOS name ("." and ".." not included); nullptr when none.
const SnapshotEntry* FindDosName(const DirectorySnapshot& snapshot, std::string_view dosName);
// The entry of a name on the source; nullptr when none is listed.
const SnapshotEntry* FindHostName(const DirectorySnapshot& snapshot, std::string_view hostName);

// Closes the directory handles that the snapshots alive keep; false when
// there were none.
bool ReleaseDirectoryHandles();
// Opens through open(2) or openat(2); when the process has run out of
// descriptors, the handles the snapshots keep are given back and the open
// is tried once more, so keeping them never makes an open fail.
template <typename OpenCall>
int OpenGivingBackHandles(OpenCall open) {
  const int fd = RetryInterrupted(open);
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !ReleaseDirectoryHandles()) return fd;
  return RetryInterrupted(open);
}
