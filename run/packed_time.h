#pragma once
// The packed date and time of the DOS file system: date in the high half,
// time of day in the low half. Compared as an unsigned 32-bit value, so
// every date DOS can hold, 1980 to 2107, keeps its order.

#include <cstdint>

using PackedTime = uint32_t;

struct DateTime {
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};

// Each half is formed in 16 bits without masking the fields, so a field
// above its range carries into the next higher one.
PackedTime PackTime(const DateTime& dt);
// No field is tested against its range.
DateTime UnpackTime(PackedTime t);
