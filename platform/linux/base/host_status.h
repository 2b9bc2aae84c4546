#pragma once
// The identity of a host file or directory (see platform/host_identity.h)
// from its status.

#include <sys/stat.h>

#include "platform/host_identity.h"

inline int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

inline HostIdentity IdentityOfStatus(const struct stat& info) {
  HostIdentity identity;
  identity.Device = info.st_dev;
  identity.Inode = info.st_ino;
  identity.Size = S_ISDIR(info.st_mode) || info.st_size < 0 ? 0 : static_cast<uint64_t>(info.st_size);
  identity.Modified = Nanoseconds(info.st_mtim);
  identity.Changed = Nanoseconds(info.st_ctim);
  return identity;
}
