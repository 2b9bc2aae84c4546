#include "select/bounds.h"

#include "run/ascii.h"
#include "run/run_data.h"

namespace {

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One two-character field of mmddyy: two digits, '+' and a digit, or '$'
// and a hex digit. Anything else, a minus sign and a digit included (the
// unsigned fields cannot hold a negative number), reads as 1.
uint16_t DateField(char first, char second) {
  if (IsDigit(first) && IsDigit(second)) {
    return static_cast<uint16_t>((first - '0') * 10 + (second - '0'));
  }
  if (first == '+' && IsDigit(second)) return static_cast<uint16_t>(second - '0');
  if (first == '$' && HexValue(second) >= 0) return static_cast<uint16_t>(HexValue(second));
  return 1;
}

uint16_t CenturyAdjusted(uint16_t year) {
  while (year < 1980) year = static_cast<uint16_t>(year + 100);
  return year;
}

}  // namespace

DateRead ParseDate(Text<255>& run, const DateTime& today) {
  run.removeFront(1);  // the sign
  if (run.length() >= 6) {
    DateTime dt;
    dt.Month = DateField(run.at(1), run.at(2));
    dt.Day = DateField(run.at(3), run.at(4));
    dt.Year = CenturyAdjusted(static_cast<uint16_t>(DateField(run.at(5), run.at(6)) + 1900));
    run.removeFront(6);
    // No test of month and day: they carry into the next field when too big.
    return {.Date = PackTime(dt), .Message = {}};
  }
  if (run.empty() || !IsDigit(run.first())) {
    // No date written: today, from its first second. What follows stays.
    DateTime dt;
    dt.Year = CenturyAdjusted(today.Year);
    dt.Month = today.Month;
    dt.Day = today.Day;
    return {.Date = PackTime(dt), .Message = {}};
  }
  return {.Date = -1, .Message = "/D invalid date (mmddyy)"};
}

int64_t ParseSize(Text<255>& run) {
  run.removeFront(1);  // the sign
  if (run.empty()) return -1;
  int64_t value = 0;
  bool anyDigit = false;
  bool tooBig = false;
  while (!run.empty() && IsDigit(run.first())) {
    anyDigit = true;
    if (!tooBig &&
        (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, run.first() - '0', &value))) {
      tooBig = true;
    }
    run.removeFront(1);
  }
  if (!anyDigit || tooBig) return -1;
  return value;
}

BoundsRecord BoundsOfSettings() {
  constexpr int32_t StoredMax = 0x7FFFFFFF;
  const auto date = [](int32_t stored) { return stored == -1 ? int64_t{-1} : int64_t{static_cast<uint32_t>(stored)}; };
  return BoundsRecord{
      .DateFrom = date(Settings.DateFrom),
      .DateTo = Settings.DateTo == StoredMax ? LatestPackedTime : date(Settings.DateTo),
      .SizeFrom = Settings.SizeFrom,
      .SizeTo = Settings.SizeTo == StoredMax ? INT64_MAX : int64_t{Settings.SizeTo},
  };
}

bool WithinBounds(PackedTime t, uint64_t size) {
  const int64_t time = t;
  // The upper date bound looks at the date alone, so it admits the whole
  // of its last day.
  const int64_t dateOnly = time & 0xFFFF0000;
  const int64_t bytes = size > uint64_t{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(size);
  return time >= Bounds.DateFrom && dateOnly <= Bounds.DateTo && bytes >= Bounds.SizeFrom && bytes <= Bounds.SizeTo;
}
