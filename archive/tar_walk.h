#pragma once
// What the tar reader carries from one header to the next: the long name,
// size and time that a GNU long-name record or a pax extended header gives
// the entry that follows it, and whether the file ends inside the data.

#include <cstdint>

#include "run/text.h"

struct TarWalk {
  // The last entry's data runs past the end of the file: the archive was cut.
  bool Cut = false;
  bool HasName = false;
  Text<255> Name;
  int64_t Size = -1;  // -1: none given
  bool HasTime = false;
  int64_t Time = 0;  // Unix seconds
};
