#include "run/packed_time.h"

PackedTime PackTime(const DateTime& dt) {
  // 16-bit arithmetic on purpose: a month above 15 carries into the year,
  // a day above 31 into the month, and so on.
  const uint16_t date = static_cast<uint16_t>((dt.Year - 1980) * 512 + dt.Month * 32 + dt.Day);
  const uint16_t time = static_cast<uint16_t>(dt.Hour * 2048 + dt.Min * 32 + dt.Sec / 2);
  return static_cast<PackedTime>((static_cast<uint32_t>(date) << 16) | time);
}

DateTime UnpackTime(PackedTime t) {
  const uint32_t bits = static_cast<uint32_t>(t);
  const uint16_t date = static_cast<uint16_t>(bits >> 16);
  const uint16_t time = static_cast<uint16_t>(bits & 0xFFFFu);
  DateTime dt;
  dt.Year = static_cast<uint16_t>((date >> 9) + 1980);
  dt.Month = static_cast<uint16_t>((date >> 5) & 15);
  dt.Day = static_cast<uint16_t>(date & 31);
  dt.Hour = static_cast<uint16_t>(time >> 11);
  dt.Min = static_cast<uint16_t>((time >> 5) & 63);
  dt.Sec = static_cast<uint16_t>((time & 31) * 2);
  return dt;
}
