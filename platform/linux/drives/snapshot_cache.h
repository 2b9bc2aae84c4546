#pragma once
// The snapshots of directories the DOS view has read, kept so that a change
// of directory into a subdirectory resolves its name without reading the
// parent again, and so that the find first after a change of directory
// takes the listing the change has just read. What is kept: every directory
// on the places its caller names (the ways from each drive's root to its
// current directory), and the few most recent others.

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/drives/directory_snapshot.h"
#include "platform/linux/drives/drive_table.h"

// How fresh a snapshot must be: the cached one as it is (the walk has just
// read it), the cached one while its directory is unchanged, or one read now.
// A snapshot not cached is read now whatever is asked.
enum class Freshness : uint8_t { AsCached, IfUnchanged, Fresh };

// The snapshot of the directory; nullptr when it cannot be read. Every read
// drops the snapshot handed over (below).
std::shared_ptr<const DirectorySnapshot> LookUpSnapshot(const DirectoryPlace& place, Freshness freshness);

// The change of directory hands over the snapshot of the directory it has
// just entered (read for that); the find first that follows at once on the
// same directory takes it, and any other disk call in between drops it.
void HandOverEntered(std::shared_ptr<const DirectorySnapshot> snapshot);
// The snapshot handed over when it shows that directory, else nullptr; the
// hand-over is dropped either way.
std::shared_ptr<const DirectorySnapshot> TakeEntered(const DirectoryPlace& place);
void ForgetEnteredSnapshot();

// The places whose directories, and every directory above them, the cache
// keeps (a drive's current directory, on the source of that drive): place
// number slot is set to path on that volume, the others stay. Slots are
// the caller's (one per drive); ForgetSnapshots forgets them all.
void KeepSnapshotsOn(size_t slot, const void* volume, std::string_view path);

// Forgets the snapshots of the directory at path and below it, on any
// volume: an image held in a file is gone when the walk leaves it.
void ForgetSnapshotsInside(std::string_view path);

// Forgets every snapshot and what was learnt of the mounts.
void ForgetSnapshots();
