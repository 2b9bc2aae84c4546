#pragma once
// File systems that hold no files of a disk (proc, sysfs, cgroup, ...): they
// are no part of any drive, so their directories are neither listed nor
// entered, and a whole-drive search of "/" stays a search of the disks.

#include <sys/types.h>

// A host directory can be entered: it can be read and searched by the user
// and holds files of a disk. Asked by path, so it takes no file descriptor
// (what is asked when none is left).
bool CanEnterHostDirectory(const char* hostPath);
// The same for the directory open as fd (O_PATH is enough), hostPath its
// path: 0 when it can be entered, else why not: EACCES or EPERM when the
// user may not, ENOENT for a pseudo file system, or the host's failure of
// asking it.
int WhyNotEnterable(int fd, const char* hostPath);
// The same for a directory already asked: its device and statfs type.
bool IsPseudoFileSystem(dev_t device, long magic);
// The subdirectory name of the directory open at parentFd, whose device is
// device, is the mount point of a pseudo file system. Never triggers an
// automount.
bool IsPseudoMount(int parentFd, const char* name, dev_t device);
// A directory (by device and inode) may hold a mount point among its
// subdirectories: the mount table lists one there, or there is no table.
// Where it cannot, its subdirectories need no stat to be listed.
bool MayHoldMountPoint(dev_t device, ino_t inode);
// Forgets what was learnt of the mounts (for a fresh drive table).
void ForgetMounts();
