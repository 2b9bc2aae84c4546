#pragma once
// A drive that is a disk image (TROVEX_DRIVES='D=/srv/cds/SIMTEL.ISO'),
// and the images met on a host drive (met_images.h), served by the same
// row. An image's directories are read whole from the image, a loop or a
// chain of cross-linked directories not walked without bound
// (image_loop_guard.h); its files are read through their runs, with
// handles of this row's own.

#include <memory>
#include <string>

#include "platform/linux/drives/drive_services.h"

extern const DriveServices ImageServices;

// The image in a regular file of the host that the user named; nullptr
// when it holds none (error 0) or cannot be read (error: the host's errno).
// A partition from 1 on chooses a FAT partition of a hard-disk image.
std::shared_ptr<DiskImage> OpenImageFile(const std::string& hostFile, int partition, int& error);
