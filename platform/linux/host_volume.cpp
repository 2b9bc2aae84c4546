// The allocation unit of a drive, as its kind tells it.
#include "platform/disk.h"
#include "platform/linux/dos_paths.h"
#include "platform/linux/drives/drive_kinds.h"

uint32_t AllocationUnitOf(int driveNumber) {
  if (driveNumber < 1 || driveNumber > 26) return 0;
  EnsureDrives();
  const DriveRecord* drive = DriveOf(static_cast<char>('A' + driveNumber - 1));
  if (drive == nullptr) return 0;
  return ServicesOf(KindOf(*drive)).AllocationUnit(*drive);
}
