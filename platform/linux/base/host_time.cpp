#include <ctime>

#include "platform/disk.h"

namespace {

PackedTime PackFields(int year, int month, int day, int hour, int minute, int second) {
  const uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day);
  const uint32_t time = static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
  return date << 16 | time;
}

const PackedTime EarliestTime = PackFields(1980, 1, 1, 0, 0, 0);
const PackedTime LatestTime = PackFields(2107, 12, 31, 23, 59, 59);

constexpr int64_t SecondsPerDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The local offset from UTC over one UTC day, asked of the C library at the
// day's first and last second: when both agree, no change of offset (summer
// time) falls in the day and every time of it converts by adding the offset.
// Archive entries and the files of one directory cluster on few days, so a
// small table spares a full local-time conversion per entry.
struct DayOffset {
  int64_t day = INT64_MIN;
  bool uniform = false;
  long offset = 0;
};
DayOffset DayOffsets[64];

// What the C library took the zone to be when the table was filled; a new
// zone (tzset after a change of TZ) empties it.
struct ZoneKey {
  long zoneOffset = 0;
  int summer = 0;
  const char* names[2] = {nullptr, nullptr};
  bool operator==(const ZoneKey&) const = default;
};
ZoneKey TableZone;

ZoneKey CurrentZone() {
  ZoneKey key;
  key.zoneOffset = timezone;
  key.summer = daylight;
  key.names[0] = tzname[0];
  key.names[1] = tzname[1];
  return key;
}

const DayOffset& OffsetOfDay(int64_t day) {
  const ZoneKey zone = CurrentZone();
  if (!(zone == TableZone)) {
    TableZone = zone;
    for (DayOffset& entry : DayOffsets) entry = DayOffset{};
  }
  DayOffset& slot = DayOffsets[static_cast<uint64_t>(day) % 64];
  if (slot.day == day) return slot;
  slot.day = day;
  slot.uniform = false;
  const time_t first = static_cast<time_t>(day * SecondsPerDay);
  const time_t last = static_cast<time_t>(day * SecondsPerDay + SecondsPerDay - 1);
  struct tm atFirst;
  struct tm atLast;
  if (localtime_r(&first, &atFirst) != nullptr && localtime_r(&last, &atLast) != nullptr &&
      atFirst.tm_gmtoff == atLast.tm_gmtoff) {
    slot.uniform = true;
    slot.offset = atFirst.tm_gmtoff;
  }
  return slot;
}

// Year, month and day of a count of days since 1 January 1970 (the civil
// calendar, proleptic Gregorian).
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

// The calendar date of the local day converted last: the times of one
// archive or directory mostly fall on few days.
struct CivilDay {
  int64_t days = INT64_MIN;
  int year = 0;
  int month = 0;
  int day = 0;
};
CivilDay LastCivilDay;

void CivilFromLocalDays(int64_t days, int& year, int& month, int& day) {
  if (LastCivilDay.days != days) {
    LastCivilDay.days = days;
    CivilFromDays(days, LastCivilDay.year, LastCivilDay.month, LastCivilDay.day);
  }
  year = LastCivilDay.year;
  month = LastCivilDay.month;
  day = LastCivilDay.day;
}

PackedTime PackClamped(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return EarliestTime;
  if (year > 2107) return LatestTime;
  // A leap second (60) stays within its minute.
  return PackFields(year, month, day, hour, minute, second > 59 ? 59 : second);
}

}  // namespace

// Date in the high half ((year - 1980) << 9 | month << 5 | day), time of day
// in the low half (hour << 11 | minute << 5 | second / 2).
PackedTime PackedLocalTime(int64_t unixSeconds) {
  // A day away from the packed range, no zone's offset brings a time into
  // it (and the day arithmetic below stays far from overflow).
  constexpr int64_t LastDayOf1979 = 315446400;     // 31 Dec 1979 00:00:00 UTC
  constexpr int64_t SecondDayOf2108 = 4354905600;  // 2 Jan 2108 00:00:00 UTC
  if (unixSeconds < LastDayOf1979) return EarliestTime;
  if (unixSeconds > SecondDayOf2108) return LatestTime;
  const DayOffset& zone = OffsetOfDay(unixSeconds / SecondsPerDay);
  if (zone.uniform) {
    // Positive here (1979 and later), so plain division rounds down.
    const int64_t local = unixSeconds + zone.offset;
    const int64_t secondOfDay = local % SecondsPerDay;
    int year = 0, month = 0, day = 0;
    CivilFromLocalDays(local / SecondsPerDay, year, month, day);
    return PackClamped(year, month, day, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                       static_cast<int>(secondOfDay % 60));
  }
  const time_t seconds = static_cast<time_t>(unixSeconds);
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return unixSeconds < 0 ? EarliestTime : LatestTime;
  return PackClamped(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

CalendarDate Today() {
  const time_t now = time(nullptr);
  struct tm local;
  CalendarDate today;
  if (localtime_r(&now, &local) == nullptr) return today;
  today.Year = static_cast<uint16_t>(local.tm_year + 1900);
  today.Month = static_cast<uint16_t>(local.tm_mon + 1);
  today.Day = static_cast<uint16_t>(local.tm_mday);
  return today;
}
