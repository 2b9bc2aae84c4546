// Packed local times against the C library's own conversion, around changes
// of summer time and across the range the packed format holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>

#include "platform/disk.h"

namespace {

int32_t ByLocaltime(int64_t t) {
  const time_t s = static_cast<time_t>(t);
  struct tm l;
  localtime_r(&s, &l);
  const int year = l.tm_year + 1900;
  if (year < 1980) return static_cast<int32_t>((0u << 9 | 1u << 5 | 1u) << 16);
  if (year > 2107) return static_cast<int32_t>((127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u));
  const int sec = l.tm_sec > 59 ? 59 : l.tm_sec;
  return static_cast<int32_t>(static_cast<uint32_t>((year - 1980) << 9 | (l.tm_mon + 1) << 5 | l.tm_mday) << 16 |
                              static_cast<uint32_t>(l.tm_hour << 11 | l.tm_min << 5 | sec / 2));
}

TEST(PackedLocalTime, AgreesWithTheLocalTimeOfTheCLibrary) {
  // One zone for the whole program: the conversion keeps what it learnt of it.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // Both changes of 2021 (28 March 01:00 UTC, 31 October 01:00 UTC), a
  // second either side, and the days around them.
  for (int64_t change : {int64_t{1616893200}, int64_t{1635642000}}) {
    for (int64_t d = -90000; d <= 90000; d += 1799) {
      EXPECT_EQ(PackedLocalTime(change + d), ByLocaltime(change + d)) << change + d;
    }
    EXPECT_EQ(PackedLocalTime(change - 1), ByLocaltime(change - 1));
    EXPECT_EQ(PackedLocalTime(change), ByLocaltime(change));
  }
  std::mt19937_64 random(1993);
  for (int i = 0; i < 200000; ++i) {
    const int64_t t = static_cast<int64_t>(random() % 5000000000ull) - 400000000;
    ASSERT_EQ(PackedLocalTime(t), ByLocaltime(t)) << t;
  }
}

}  // namespace
