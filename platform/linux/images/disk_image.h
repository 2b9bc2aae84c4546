#pragma once
// A disk image read as the disk DOS saw: a FAT12/16/32 floppy or hard-disk
// image, or an ISO 9660 CD-ROM image (2048-byte sectors, raw 2352-byte
// sectors, or the BIN of a BIN/CUE pair named by either file). The kind is
// found from the content, never from the name.
//
// Everything here is bounded by what the image holds: a cluster chain that
// loops, leaves the image or is cut ends its file or directory there, a
// record that does not fit its sector ends that sector, and no field is
// trusted to size an allocation beyond the image itself.
//
// Its files and directories are lists of runs (platform/linux/images/image_directory.h).

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/images/image_directory.h"
#include "platform/linux/images/image_reader.h"

enum class ImageKind : uint8_t { Fat, Iso };

struct DiskImage;
struct DiskImageDeleter {
  void operator()(DiskImage* image) const;
};
using DiskImagePtr = std::unique_ptr<DiskImage, DiskImageDeleter>;

// How far a cue sheet may reach for its BIN: anywhere, from the sheet's
// folder (a sheet the user named as a drive), or only a file beside it,
// named without a separator (a sheet met inside a drive, which must not
// name a file outside it).
enum class CueReach : uint8_t { Anywhere, BesideOnly };

// The image in the regular file open as fd, whose path is hostPath; the
// image keeps fd, and without an image it is closed. nullptr when the file
// holds no image of a kind above (error 0) or when its status or first
// read failed (error: the host's errno, so a failure is never taken for
// content that is no image). With a partition from 1 on, that FAT
// partition of a hard-disk image (FindFatVolume counts them).
DiskImagePtr OpenDiskImageFile(int fd, const std::string& hostPath, CueReach reach, int partition, int& error);
// The image held inside another file (an entry of an archive), read through
// reader alone: a FAT floppy image or the first FAT partition of a
// hard-disk image, or an ISO 9660 image of plain 2048-byte sectors (the
// raw sectors and cue sheets only a host file can be read as). nullptr when
// it holds none (error 0) or its first read failed (error: its errno).
DiskImagePtr OpenHeldDiskImage(ImageReader reader, int& error);
// The same for the file at hostPath, opened here (error, when given, gets
// a failure of the open too).
DiskImagePtr OpenDiskImage(const std::string& hostPath, int partition = 0, int* error = nullptr);
// How many FAT partitions the image at hostPath holds, as OpenDiskImage
// counts them; 0 when it holds no FAT image or cannot be opened.
int DiskImagePartitionCount(const std::string& hostPath);
ImageKind ImageKindOf(const DiskImage& image);
// The status of the file the image was opened from; false when it cannot
// be read.
bool ImageFileStatus(const DiskImage& image, struct stat& status);
// Bytes per sector times sectors per cluster on FAT, 2048 on ISO.
uint32_t ImageAllocationUnit(const DiskImage& image);

// The runs of the root directory.
std::vector<ImageRun> RootRuns(DiskImage& image);
// The runs of an entry of a directory: its data, in order, cut to its size
// (a directory: all of its data, bounded).
std::vector<ImageRun> RunsOf(DiskImage& image, const ImageDirectory& directory, const ImageEntry& entry);
// The entries of the directory held in runs. False on a read error of the
// image file, with its errno; entries read before it are kept.
bool ReadImageDirectory(DiskImage& image, const std::vector<ImageRun>& runs, bool root, ImageDirectory& directory,
                        int& error);
// Up to count bytes from position of the data held in runs; fewer at its
// end. -1 on a read error of the image file, with errno set. Where the
// image file ends inside the runs, the bytes before its end, and EIO kept
// as a read error for TakeReadError.
int64_t ReadImageRuns(DiskImage& image, const std::vector<ImageRun>& runs, uint64_t position, uint8_t* buffer,
                      uint64_t count);
// The read error of data placed beyond the end of an image held in a file
// (OpenHeldDiskImage): no failure of the host, but damage of the archive
// entry the image is.
constexpr int HeldImageCut = EBADMSG;
// The total length of the runs.
uint64_t LengthOf(const std::vector<ImageRun>& runs);
// The errno of the last read of the image file that failed since the last
// call (a directory, a file's data, the file allocation table); 0 when none
// did. What was read before a failure is used as if the image ended there.
int TakeReadError(DiskImage& image);
