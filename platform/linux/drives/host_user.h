#pragma once
// The user of the process, to tell which entries it may not write (DOS's
// read-only bit). Learnt once; safe to ask from any thread.
#include <sys/stat.h>

bool UserMayWrite(mode_t mode, uid_t owner, gid_t group);

// Whether the process owns a directory whose owner bits let it be read and
// searched. The owner's bits are exact whatever the access lists say (their
// owner entry is those bits), so no question to the host is needed; for
// anyone else, or bits that refuse, only the host can tell.
bool OwnerMayReadAndSearch(mode_t mode, uid_t owner);
