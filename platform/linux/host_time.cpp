/*
 * Converts host clock time to local calendar values: a Unix time becomes a packed 32-bit DOS
 * stamp, clamped to the years that format can hold, and the current time becomes a plain date.
 */
#include <ctime>

#include "platform/disk.h"

namespace {

int32_t PackFields(int year, int month, int day, int hour, int minute, int second) {
  // The year has seven bits, so callers must pass 1980 to 2107. From 2044 on (64 << 9 = 0x8000)
  // the result is negative, so compare stamps as unsigned.
  const uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day);
  const uint32_t time = static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
  return static_cast<int32_t>(date << 16 | time);
}

const int32_t EarliestTime = PackFields(1980, 1, 1, 0, 0, 0);
const int32_t LatestTime = PackFields(2107, 12, 31, 23, 59, 59);

}  // namespace

// Date in the high half ((year - 1980) << 9 | month << 5 | day), time of day
// in the low half (hour << 11 | minute << 5 | second / 2).
int32_t PackedLocalTime(int64_t unixSeconds) {
  const time_t seconds = static_cast<time_t>(unixSeconds);
  struct tm local;
  // The conversion fails when the year overflows tm_year; the sign of the input then tells which
  // end of the range to return.
  if (localtime_r(&seconds, &local) == nullptr) return unixSeconds < 0 ? EarliestTime : LatestTime;
  const int year = local.tm_year + 1900;
  if (year < 1980) return EarliestTime;
  if (year > 2107) return LatestTime;
  // A leap second (60) stays within its minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return PackFields(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second);
}

CalendarDate Today() {
  const time_t now = time(nullptr);
  struct tm local;
  CalendarDate today;
  // On failure the caller gets a CalendarDate as default-initialized.
  if (localtime_r(&now, &local) == nullptr) return today;
  today.Year = static_cast<uint16_t>(local.tm_year + 1900);
  today.Month = static_cast<uint16_t>(local.tm_mon + 1);
  today.Day = static_cast<uint16_t>(local.tm_mday);
  return today;
}
