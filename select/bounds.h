#pragma once
// The date and size bounds: the readers of /d and /i, and the one bound test
// both scanners make before the name test.

#include <cstdint>

#include "run/text.h"
#include "run/packed_time.h"

// run begins with the sign character; the reader removes what it reads and
// leaves the rest for the command-line parser. -1 for a date that is too
// short (with the message "/D invalid date (mmddyy)").
PackedTime ParseDate(Text<255>& run);
// -1 when no number is read or it exceeds 2147483647.
int32_t ParseSize(Text<255>& run);

// t >= DateFrom, date of t <= DateTo, SizeFrom <= size <= SizeTo.
bool WithinBounds(PackedTime t, int32_t size);
