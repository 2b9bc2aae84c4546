#pragma once
// The user of the process, to tell which entries it may not write (DOS's
// read-only bit). Learnt once; safe to ask from any thread.
#include <sys/stat.h>

bool UserMayWrite(mode_t mode, uid_t owner, gid_t group);
