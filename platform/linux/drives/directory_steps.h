#pragma once
// One step of the DOS view into a directory: a subdirectory entered by its
// DOS name, through the snapshot of the directory it lies in, and the way
// to a drive's current directory kept in the snapshot cache.

#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/drives/directory_snapshot.h"
#include "platform/linux/drives/drive_table.h"

using ResolvedDirectory = DirectoryPlace;

// The entry of the DOS name in the directory at, with the snapshot it lies
// in; nullptr when there is none or the directory cannot be read. The
// cached listing is taken as it is, as the walk has just read it (asking
// the directory's status first would cost a call per lookup); a name it
// does not hold is looked up in a fresh one, as it may be older than the
// name.
const SnapshotEntry* EntryNamed(std::shared_ptr<const DirectorySnapshot>& snapshot, const ResolvedDirectory& at,
                                std::string_view name);
// The DOS path of the drive's root ("C:\").
std::string RootOf(const DriveRecord& drive);
// Enters the subdirectory of that DOS name in the directory at: both of its
// paths grow by it. false when there is no such subdirectory, or when a
// full path in it would not fit in 255 characters (at is then unchanged;
// tooLong, when given, gets the DOS path of that subdirectory).
bool EnterName(ResolvedDirectory& at, std::string_view name, std::string* tooLong = nullptr);

// Tells the snapshot cache to keep the way to the drive's current
// directory; after each change of it.
void KeepCurrentDirectory(const DriveRecord& drive);
