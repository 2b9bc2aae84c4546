#pragma once
// The date and size bounds: the readers of /d and /i, and the one bound test
// both scanners make before the name test.

#include <cstdint>
#include <string_view>

#include "run/text.h"
#include "run/packed_time.h"

// A date read from the command line, and what to tell the user about it.
struct DateRead {
  PackedTime Date = -1;
  std::string_view Message;  // empty when the date is read
};

// run begins with the sign character; the reader removes what it reads and
// leaves the rest for the command-line parser. No date written means today
// (of which only year, month and day are used). A date that is too short
// reads as -1 with the message "/D invalid date (mmddyy)".
DateRead ParseDate(Text<255>& run, const DateTime& today);
// -1 when no number is read or it exceeds 2147483647.
int32_t ParseSize(Text<255>& run);

// t >= DateFrom, date of t <= DateTo, SizeFrom <= size <= SizeTo.
bool WithinBounds(PackedTime t, int32_t size);
