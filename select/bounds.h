#pragma once
// The date and size bounds: the readers of /d and /i, and the one bound test
// both scanners make before the name test.

#include <cstdint>
#include <string_view>

#include "run/run_data.h"
#include "run/text.h"
#include "run/packed_time.h"

// A date read from the command line, and what to tell the user about it.
struct DateRead {
  int64_t Date = -1;         // a packed time, or -1
  std::string_view Message;  // empty when the date is read
};

// run begins with the sign character; the reader removes what it reads and
// leaves the rest for the command-line parser. No date written means today
// (of which only year, month and day are used). A date that is too short
// reads as -1 with the message "/D invalid date (mmddyy)".
DateRead ParseDate(Text<255>& run, const DateTime& today);
// -1 when no number is read or it exceeds what 63 bits hold.
int64_t ParseSize(Text<255>& run);

// The bounds of the stored settings as the walk compares them. The stored
// upper bounds 2147483647 mean no bound (what tx-defaults calls max); any
// other stored value bounds as it stands, a negative date being one from
// 2044 on, except -1, which holds no date.
BoundsRecord BoundsOfSettings();

// t >= DateFrom, date of t <= DateTo, SizeFrom <= size <= SizeTo, on the
// Bounds of the run, with t unsigned and the true size.
bool WithinBounds(PackedTime t, uint64_t size);
