/*
 * Maps errno values through two independent switches, one choosing a DOS error number and one
 * sorting failed reads; both work only on the value passed in, never on the global errno.
 */
#include "platform/linux/base/dos_errors.h"

#include <cerrno>

uint16_t DosErrorOf(int hostErrno, IoDirection direction) {
  switch (hostErrno) {
    case ENOENT: return FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return PathNotFound;
    case EMFILE:
    case ENFILE: return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return AccessDenied;
    case EBADF: return InvalidHandle;
    case ENOMEM: return InsufficientMemory;
    case ENXIO:
    case ENODEV: return DriveNotReady;
    // IoDirection::Other falls in with reading here, so EIO then gives DeviceReadFault.
    case EIO: return direction == IoDirection::Writing ? DeviceWriteFault : DeviceReadFault;
    case ENOSPC:
    case EDQUOT:
    case EPIPE: return direction == IoDirection::Writing ? DiskWriteError : HardwareFailure;
    default: return HardwareFailure;
  }
}

// Unlisted values count as failures: EIO or EMFILE gives true, ENOENT false.
bool IsReadFailure(int hostErrno) {
  switch (hostErrno) {
    case ENOENT:  // gone
    case ENOTDIR:
    case ESTALE:
    case ELOOP:  // a link that leads nowhere
    case ENAMETOOLONG:
    case EACCES:  // not allowed
    case EPERM: return false;
    default: return true;
  }
}
