#pragma once
// What a drive does, whatever its kind: read a directory into a snapshot,
// tell whether a snapshot still shows its directory, enter a directory,
// fill in the details of an entry, open and read a file, tell its
// allocation unit. The DOS view above (paths, find first, change of
// directory, files by handle) asks the row of the drive's kind and never
// the kind itself.
//
// How a kind of drive plugs in:
//   1. a value in DriveKind, what such a drive keeps of its source as the
//      alternative of DriveSource in the same place (drive_table.h), and
//      what its snapshots keep of a directory as that of DirectoryFacts
//      (directory_snapshot.h): the static_asserts there and in
//      drive_kinds.cpp hold the three in one order; the start of the drives
//      (StartDrives in drive_start.h) tells the kind of a pair's source and
//      fills its DriveSource in;
//   2. a file of its own that implements the services below, and its row
//      in the table of kinds (drive_kinds.cpp). Its snapshots hold "." and
//      ".." first but at a drive root, then the entries in ascending order
//      of their DOS names (FirstNamed after the dots), each with the name
//      the source knows it by in HostName; Volume tells its source apart
//      from every other drive's, so the cache keeps their directories apart;
//   3. the handles its Open gives are its own, and come back to its ReadAt
//      and Close only.
// Nothing above drive_kinds.h changes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/host_identity.h"
#include "platform/linux/drives/directory_snapshot.h"
#include "platform/linux/drives/drive_table.h"

// A file opened on a drive: its handle and size, or the DOS error number
// of a failed open; reported when that failure was a failed read, already
// reported (see read_errors.h), after which the file is passed over.
struct OpenedFile {
  int handle = -1;
  uint16_t error = 0;
  bool reported = false;
  int64_t size = 0;
};

struct DriveServices {
  // The directory read now, with its DOS path in the snapshot; parent is
  // the cached snapshot of its parent directory when there is one. nullptr
  // when it cannot be read. A failure of reading it is reported (see
  // read_errors.h), and what was read before it is the snapshot.
  std::shared_ptr<DirectorySnapshot> (*ReadDirectory)(const DirectoryPlace& place, const DirectorySnapshot* parent);
  // The directory is as it was when the snapshot was read.
  bool (*Unchanged)(const DirectorySnapshot& snapshot);
  // The user may enter the directory the snapshot shows.
  bool (*MayEnter)(const DirectorySnapshot& snapshot);
  // Whether the directory at path can be entered, asked without reading
  // it: 0 when it can, else the host's errno of why not (EACCES: not
  // allowed; ELOOP, ENOTDIR: no longer a directory; ENOENT: not there).
  int (*CanEnter)(const DriveRecord& drive, const std::string& path);
  // The walk has changed into the directory at path.
  void (*Entered)(const DriveRecord& drive, const std::string& path);
  // Fills in the time, size and read-only bit of an entry whose details
  // are not known yet. An entry gone since keeps time and size 0; false
  // when they could not be read (reported, see read_errors.h).
  bool (*FillDetails)(const DirectorySnapshot& snapshot, const SnapshotEntry& entry);
  // Opens a listed file for reading.
  OpenedFile (*Open)(const DirectorySnapshot& snapshot, const SnapshotEntry& entry);
  // Up to count bytes at the position; fewer at the end of the file, or
  // when reading failed: then hostError is the host's error number.
  int32_t (*ReadAt)(int handle, uint8_t* buffer, int32_t count, int64_t position, int& hostError);
  // 0, or the host's errno of a failed close (the handle is gone either way).
  int (*Close)(int handle);
  // In bytes; 0 when the drive cannot tell (a failure of asking the host
  // is reported, see read_errors.h).
  uint32_t (*AllocationUnit)(const DriveRecord& drive);
  // Which source the drive's paths lie on: every host directory is on the
  // one host, so drives of that kind share their snapshots.
  const void* (*VolumeOf)(const DriveRecord& drive);
  // What tells that a listed entry, or with nullptr the directory itself,
  // has changed (see platform/host_identity.h); none when its status cannot
  // be read. Asked by handle beside the snapshot where it has one; an
  // entry whose details are not known yet gets them from the same status.
  std::optional<HostIdentity> (*Identity)(const DirectorySnapshot& snapshot, const SnapshotEntry* entry);
};
