#pragma once
// The services of every kind of drive, one row per kind (see
// drive_services.h for what a row holds and how a kind is added).

#include "platform/linux/drives/drive_services.h"

const DriveServices& ServicesOf(DriveKind kind);
// The kind that serves a path of a drive: the drive's own, but for the
// paths inside an image met on a host drive or held in a file
// (held_images.h), which the image row serves.
DriveKind KindAt(const DriveRecord& drive, const std::string& path);

// Fills in the time, size and read-only bit of the entry when they are not
// known yet; false when they could not be read.
inline bool FillEntryDetails(const DirectorySnapshot& snapshot, const SnapshotEntry& entry) {
  return entry.DetailsKnown || ServicesOf(KindOf(snapshot)).FillDetails(snapshot, entry);
}
