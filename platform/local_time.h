#pragma once
// The offset of local time from UTC at a given local date and time.

#include "run/packed_time.h"

// Seconds east of UTC that local time was at that moment (daylight saving
// included), 0 where the host cannot tell.
long LocalOffsetSeconds(const DateTime& when);
