/*
 * Two stateless switches over a host errno: one picks the DOS number, the other tells real read
 * failures from missing or forbidden entries.
 */
#include "platform/linux/dos_errors.h"

#include <cerrno>

uint16_t DosErrorOf(int hostErrno, IoDirection direction) {
  switch (hostErrno) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case ENXIO:
    case ENODEV: return 152;  // drive not ready
    // Other takes the same branch as Reading, so EIO gives 161 for both.
    case EIO: return direction == IoDirection::Writing ? 160 : 161;
    case ENOSPC:
    case EDQUOT:
    case EPIPE: return direction == IoDirection::Writing ? 101 : 162;
    default: return 162;
  }
}

bool IsReadFailure(int hostErrno) {
  switch (hostErrno) {
    case ENOENT:  // gone
    case ENOTDIR:
    case ESTALE:
    case ELOOP:   // a link that leads nowhere
    case ENAMETOOLONG:
    case EACCES:  // not allowed
    case EPERM:
      return false;
    // Unlisted codes count as failures, even 0, so pass only a failed call's errno.
    default:
      return true;
  }
}
