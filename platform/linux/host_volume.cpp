// The allocation unit of a drive: the fundamental block size of the file system that
// holds its host directory.
#include <sys/statvfs.h>

#include "platform/disk.h"
#include "platform/linux/drive_table.h"

uint32_t AllocationUnitOf(int driveNumber) {
  if (driveNumber < 1 || driveNumber > 26) return 0;
  const DriveRecord* drive = DriveOf(static_cast<char>('A' + driveNumber - 1));
  if (drive == nullptr) return 0;
  struct statvfs volume;
  if (statvfs(drive->HostRoot.c_str(), &volume) != 0) return 0;
  return static_cast<uint32_t>(volume.f_frsize);
}
