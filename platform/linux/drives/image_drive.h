#pragma once
// A drive that is a disk image (TROVEX_DRIVES='D=/srv/cds/SIMTEL.ISO'),
// and, with TROVEX_IMAGES=enter, the images met on a host drive, shown
// there as directories of the same name and served by the same row. An
// image's directories are read whole from the image; its files are read
// through their runs, with handles of this row's own.

#include <memory>
#include <string>

#include "platform/linux/drives/drive_services.h"

extern const DriveServices ImageServices;

// The image in a regular file of the host; nullptr when it holds none.
std::shared_ptr<DiskImage> OpenImageFile(const std::string& hostFile);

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
