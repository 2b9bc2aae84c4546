#pragma once
// Opening what a drive's walk has listed, without ever leaving the drive.
// A directory of the drive may be replaced by a link (to another place of
// the host, or to one of its own parents) between being listed and being
// entered; the walk must not follow it. So below a drive's root no link is
// followed on the way: a directory is entered only as the directory it is.
// A link to a regular file, which DOS sees as that file, is followed only
// as the last step of opening that file.
//
// Failures are those of open(2), with errno; ELOOP or ENOTDIR say that
// something on the way is no longer the directory it was.

#include <string>

// The entry name (no separator) of the directory open as dirFd.
int OpenEntryAt(int dirFd, const char* name, int flags, bool followLast);
// The host path path, which lies at or below root (the drive's root, as the
// drive table holds it: the user's own links above it are resolved there).
int OpenBeneath(const std::string& root, const std::string& path, int flags, bool followLast);
