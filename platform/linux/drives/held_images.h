#pragma once
// Images held inside open files (an image that is an entry of an archive),
// shown as directories while the walk searches them. Each lies on the drive
// of the outermost file that holds it, at a path of its own: the host path
// of that file with the chain inside it after it ("/srv/CD.ZIP/DISK.IMA"),
// which no host file can have, the file being no directory. The image row
// serves the paths inside it; the DOS view resolves its DOS path
// ("C:\CD.ZIP\DISK.IMA") to that path directly, since the files on the way
// to it are no directories.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/drives/drive_table.h"
#include "platform/linux/drives/met_images.h"
#include "run/packed_time.h"

struct DiskImage;

// Shown until forgotten; its time is that of its entry in the file that holds it.
void ShowHeldImage(const DriveRecord& drive, const std::string& path, const std::string& dosPath,
                   std::shared_ptr<DiskImage> image, PackedTime time);
void ForgetHeldImage(const std::string& path);
// Whether any is shown (the DOS view asks nothing of them otherwise).
bool AnyHeldImage();
// The held image a path of the drive lies in, and the path inside it.
std::optional<ImagePlace> HeldImageAt(const DriveRecord& drive, const std::string& path);
bool InsideHeldImage(const DriveRecord& drive, const std::string& path);
// The held image of the drive whose DOS path is dosPath or lies above it:
// its DOS path and its path on the drive. The innermost one where several
// do.
struct HeldImageRoot {
  std::string dosPath;
  std::string path;
};
std::optional<HeldImageRoot> HeldImageAbove(const DriveRecord& drive, std::string_view dosPath);
