#pragma once
// The packed date and time of the DOS file system: date in the high half,
// time of day in the low half. Always compared as a signed 32-bit value.

#include <cstdint>

using PackedTime = int32_t;

struct DateTime {
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};

// Each half is formed in 16 bits without masking the fields, so a field
// above its range carries into the next higher one.
PackedTime PackTime(const DateTime& dt);
// No field is tested against its range.
DateTime UnpackTime(PackedTime t);

// A year from 2044 on, or a damaged date, makes a packed time negative; it
// would fail every lower date bound, so such a file or entry is tested and
// listed with time 0, as one without a date.
constexpr PackedTime TimeOrZero(PackedTime t) { return t < 0 ? 0 : t; }
