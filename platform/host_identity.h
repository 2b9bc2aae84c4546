#pragma once
// What tells that a directory, a file or a disk image of the drives has
// changed since it was last read, and whether the source of a drive (its
// host directory or image file) is there now. A catalog of the drives keeps
// these so that bringing it up to date reads only what changed: a directory
// whose identity changed holds other names, a file whose identity changed
// other data.
//
// Everything inside a disk image (on an image drive, or inside an image
// that TROVEX_IMAGES=enter shows as a directory) has the identity of the
// image file: nothing in it changes while that file does not.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/disk.h"

struct HostIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;     // bytes; 0 for a directory
  int64_t Modified = 0;  // last change of the content, nanoseconds since 1970 (UTC)
  int64_t Changed = 0;   // last change of the status (names, links, rights) the same way
  friend bool operator==(const HostIdentity&, const HostIdentity&) = default;
};

// The identity of the file or directory a DOS path names, taken as tx takes
// the path (see host_path_of.h); a drive's root ("E:\") is its source. None
// when the path names nothing or its status cannot be read.
std::optional<HostIdentity> IdentityOf(std::string_view dosPath);

// The identity of the entry that FindFirst or FindNext has just returned
// (true) for state, asked beside the directory it was listed in, with no
// path resolved again: the cheap way for a walk that asks of every entry.
// A link to a file has the identity of the file.
std::optional<HostIdentity> FoundIdentity(const Enumeration& state);

// The source of a drive in the drive table, as a TROVEX_DRIVES pair would
// name it with an absolute path: its host directory ("/srv/bbs"), or the
// file of its image ("/cds/share.iso", "/disks/hd.img#2" for a partition).
// None for a letter with no drive.
std::optional<std::string> DriveSourceOf(char letter);

// Whether a file or directory of the host is there now (one a catalog
// recorded, say).
bool HostPathThere(std::string_view hostPath);

// What a drive's source, named as DriveSourceOf names it, is now.
struct DriveSourceNow {
  bool There = false;      // a directory that can be entered, or a regular file that can be read
  bool Image = false;      // a regular file (an image, with its partition when one is named)
  bool MountRoot = false;  // a directory at the root of a mounted file system ("/" included)
  HostIdentity Identity;   // when There
};
DriveSourceNow DriveSourceState(std::string_view source);

// Whether a source recorded as it was then is there now. A directory that
// was the root of a mounted file system and is one no longer is the empty
// mount point of media not mounted (a disc not in the drive, a share not
// connected): its recorded contents are not gone, only out of reach.
inline bool SourceThere(const DriveSourceNow& now, bool wasMountRoot) {
  return now.There && (now.Image || now.MountRoot || !wasMountRoot);
}
