#pragma once
// With TROVEX_IMAGES=enter, the images met on a host drive: shown there as
// directories of the same name, whose paths the image row serves.

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/drives/drive_services.h"
#include "run/packed_time.h"

// At the start of the drives: reads TROVEX_IMAGES and forgets the images
// met on host drives before, and by which paths the directories of every
// image were entered.
void StartImages();
// Whether path on a host drive lies inside an image met there (the image
// file itself included).
bool InsideMetImage(const std::string& path);
// With TROVEX_IMAGES=enter: the files of a host directory whose extension
// is ISO, IMG, IMA or VFD and which hold an image become directories. The
// services of the host drive fill in what such a file's entry has not yet.
void ShowImagesAsDirectories(DirectorySnapshot& snapshot, const DriveServices& host);

// An image and a path inside it.
struct ImagePlace {
  std::shared_ptr<DiskImage> image;
  std::string inner;  // "/" or "/UTIL/OLD"
  std::string file;   // the host file of the image (a held one's path, see held_images.h)
  // A held image's root has the time of its entry in the file that holds it.
  std::optional<PackedTime> time;
};
// The image met on a host drive that a host path lies in, opened again if
// it was closed, and the path inside it; nothing for a path in none, or an
// image that can no longer be opened.
std::optional<ImagePlace> MetImageAt(const std::string& path);
