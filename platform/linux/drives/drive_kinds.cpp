/*
 * Turns a drive's kind into its row of service functions by plain array index, and picks the kind
 * that serves one path, which differs from the drive's own when a host drive's path lies inside an
 * image.
 */
#include "platform/linux/drives/drive_kinds.h"

#include <iterator>
#include <variant>

#include "platform/linux/drives/held_images.h"
#include "platform/linux/drives/host_drive.h"
#include "platform/linux/drives/image_drive.h"
#include "platform/linux/drives/met_images.h"
#include "platform/linux/drives/recorded_drive.h"

namespace {

// One row per kind, in the order of DriveKind.
constexpr const DriveServices* Kinds[] = {
    &HostDirectoryServices,
    &ImageServices,
    &RecordedServices,
};
static_assert(Kinds[static_cast<size_t>(DriveKind::HostDirectory)] == &HostDirectoryServices &&
              Kinds[static_cast<size_t>(DriveKind::Image)] == &ImageServices &&
              Kinds[static_cast<size_t>(DriveKind::Recorded)] == &RecordedServices);
// A source alternative added without a row here stops the build instead of indexing past the
// table.
static_assert(std::size(Kinds) == std::variant_size_v<DriveSource>);

}  // namespace

const DriveServices& ServicesOf(DriveKind kind) { return *Kinds[static_cast<size_t>(kind)]; }

DriveKind KindAt(const DriveRecord& drive, const std::string& path) {
  // What a catalog recorded, images inside archives too, is the catalog's.
  if (KindOf(drive) == DriveKind::Recorded) return DriveKind::Recorded;
  if (InsideHeldImage(drive, path)) return DriveKind::Image;
  // Asked for host drives only, as an image drive's paths start at the image's own root.
  if (KindOf(drive) == DriveKind::HostDirectory && InsideMetImage(path)) return DriveKind::Image;
  return KindOf(drive);
}
