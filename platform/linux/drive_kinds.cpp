#include "platform/linux/drive_kinds.h"

#include "platform/linux/host_drive.h"

namespace {

// One row per kind, in the order of DriveKind.
constexpr const DriveServices* Kinds[] = {
    &HostDirectoryServices,
};

}  // namespace

const DriveServices& ServicesOf(DriveKind kind) { return *Kinds[static_cast<size_t>(kind)]; }
