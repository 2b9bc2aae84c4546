#pragma once
// File systems that hold no files of a disk (proc, sysfs, cgroup, ...): they
// are no part of any drive, so their directories are neither listed nor
// entered, and a whole-drive search of "/" stays a search of the disks.

#include <sys/types.h>

// The directory open at directoryFd lies on a pseudo file system.
bool IsPseudoDirectory(int directoryFd);
// The subdirectory name of the directory open at parentFd, whose device is
// device, is the mount point of a pseudo file system. Never triggers an
// automount.
bool IsPseudoMount(int parentFd, const char* name, dev_t device);
// Forgets what was learnt of the mounts (for a fresh drive table).
void ForgetMounts();
