#include "platform/linux/drives/drive_kinds.h"

#include "platform/linux/drives/host_drive.h"
#include "platform/linux/drives/image_drive.h"

namespace {

// One row per kind, in the order of DriveKind.
constexpr const DriveServices* Kinds[] = {
    &HostDirectoryServices,
    &ImageServices,
};

}  // namespace

const DriveServices& ServicesOf(DriveKind kind) { return *Kinds[static_cast<size_t>(kind)]; }

DriveKind KindAt(const DriveRecord& drive, const std::string& path) {
  if (drive.Kind == DriveKind::HostDirectory && InsideMetImage(path)) return DriveKind::Image;
  return drive.Kind;
}
