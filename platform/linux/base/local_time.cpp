/*
 * Finds the local offset from UTC, in seconds, at a given calendar time by having mktime resolve
 * the zone.
 */
#include "platform/local_time.h"

#include <ctime>

long LocalOffsetSeconds(const DateTime& when) {
  struct tm local = {};
  local.tm_year = when.Year - 1900;
  local.tm_mon = when.Month - 1;
  local.tm_mday = when.Day;
  local.tm_hour = when.Hour;
  local.tm_min = when.Min;
  local.tm_sec = when.Sec;
  // A negative value leaves it to mktime whether summer time applies.
  local.tm_isdst = -1;
  if (mktime(&local) == static_cast<time_t>(-1)) return 0;
  return local.tm_gmtoff;
}
