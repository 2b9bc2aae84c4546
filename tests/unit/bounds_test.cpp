#include "select/bounds.h"

#include <gtest/gtest.h>

#include "run/packed_time.h"
#include "run/run_data.h"
#include "date_time_support.h"

namespace {

// Without the time arguments this is midnight, the lowest packed value of that day.
PackedTime At(int year, int month, int day, int hour = 0, int min = 0, int sec = 0) {
  return PackTime(MakeDateTime(year, month, day, hour, min, sec));
}

TEST(PackTime, FieldsAboveTheirRangeCarry) {
  EXPECT_EQ(At(1980, 1, 1), 0x00210000);
  EXPECT_EQ(At(1993, 8, 14, 23, 59, 58), static_cast<PackedTime>(0x1B0EBF7D));
  EXPECT_EQ(At(1991, 31, 12), 0x19EC0000);                        // month 31 is 1992, month 15
  EXPECT_EQ(At(1991, 1, 32), At(1991, 2, 0));                     // day 32 is the next month's 0
  EXPECT_EQ(At(1991, 1, 1, 0, 0, 59), At(1991, 1, 1, 0, 0, 58));  // two-second steps
  EXPECT_EQ(At(1991, 1, 1, 0, 64, 0), At(1991, 1, 1, 1, 0, 0));   // minute 64 carries an hour
  EXPECT_EQ(At(2043, 12, 31, 23, 59, 58), static_cast<PackedTime>(0x7F9FBF7D));
  EXPECT_GT(At(2044, 1, 1), At(2043, 12, 31, 23, 59, 58));  // bit 31 keeps the order
}

TEST(UnpackTime, TakesTheFieldsAsTheyAre) {
  const DateTime zero = UnpackTime(0);
  EXPECT_EQ(zero.Year, 1980);
  EXPECT_EQ(zero.Month, 0);
  EXPECT_EQ(zero.Day, 0);

  // This time is negative as a signed value, yet its top seven bits must come out as 127, giving
  // 1980 + 127.
  const DateTime dt = UnpackTime(At(2107, 12, 31, 23, 59, 58));
  EXPECT_EQ(dt.Year, 2107);
  EXPECT_EQ(dt.Month, 12);
  EXPECT_EQ(dt.Day, 31);
  EXPECT_EQ(dt.Hour, 23);
  EXPECT_EQ(dt.Min, 59);
  EXPECT_EQ(dt.Sec, 58);

  // With all bits set each field shows its largest value, and nothing is corrected to a valid
  // date.
  const DateTime damaged = UnpackTime(static_cast<PackedTime>(0xFFFFFFFF));
  EXPECT_EQ(damaged.Month, 15);
  EXPECT_EQ(damaged.Day, 31);
  EXPECT_EQ(damaged.Hour, 31);
  EXPECT_EQ(damaged.Min, 63);
  EXPECT_EQ(damaged.Sec, 62);
}

struct DateCase {
  const char* run;
  int64_t expected;
  const char* rest;
};

// The time of day is not zero, so a result that kept it would differ from midnight.
const DateTime SomeToday = MakeDateTime(2026, 12, 24, 17, 30, 10);

TEST(ParseDate, ReadsMmddyyAndLeavesTheRest) {
  const DateCase cases[] = {
      {"+311291", 0x19EC0000, ""},       {"=010191", At(1991, 1, 1), ""}, {"+0101935", At(1993, 1, 1), "5"},
      {"+010193W", At(1993, 1, 1), "W"}, {"+AB0193", At(1993, 1, 1), ""},  // not a number: 1
      {"+5X0193", At(1993, 1, 1), ""},                                     // a digit and a letter: 1
      {"+-50193", At(1993, 1, 1), ""},                                     // a minus sign and a digit: 1
      {"++5+393", At(1993, 5, 3), ""},                                     // '+' and a digit
      {"+$C$F93", At(1993, 12, 15), ""},                                   // '$' and a hex digit
      {"+$G0193", At(1993, 1, 1), ""},                                     // no hex digit: 1
      {"+123179", At(2079, 12, 31), ""}, {"+010180", At(1980, 1, 1), ""}, {"+010100", At(2000, 1, 1), ""},
      {"+010150", At(2050, 1, 1), ""},
  };
  for (const DateCase& c : cases) {
    Text<255> run(c.run);
    const DateRead read = ParseDate(run, SomeToday);
    EXPECT_EQ(read.Date, c.expected) << c.run;
    EXPECT_EQ(read.Message, "") << c.run;
    EXPECT_EQ(run.view(), c.rest) << c.run;
  }
}

// Only the sign is taken off, the digits stay. Dates from 2044 on are negative too, so the
// message, not the sign of Date, tells a failure.
TEST(ParseDate, TooShortIsMinusOneWithItsMessage) {
  for (const DateCase& c : {DateCase{"+0101", -1, "0101"}, DateCase{"-9", -1, "9"}}) {
    Text<255> run(c.run);
    const DateRead read = ParseDate(run, SomeToday);
    EXPECT_EQ(read.Date, -1) << c.run;
    EXPECT_EQ(read.Message, "/D invalid date (mmddyy)") << c.run;
    EXPECT_EQ(run.view(), c.rest) << c.run;
  }
}

// These runs are too short for a date as well, but no digit follows the sign, so they mean today
// instead of an error.
TEST(ParseDate, NoDateMeansTodayFromMidnight) {
  for (const char* written : {"+", "-X", "=AB"}) {
    Text<255> run(written);
    const std::string rest(run.view().substr(1));
    const DateRead read = ParseDate(run, SomeToday);
    EXPECT_EQ(read.Date, At(2026, 12, 24)) << written;
    EXPECT_EQ(read.Message, "") << written;
    EXPECT_EQ(run.view(), rest) << written;
  }
}

struct SizeCase {
  const char* run;
  int64_t expected;
  const char* rest;
};

TEST(ParseSize, ReadsDecimalDigitsOnly) {
  const SizeCase cases[] = {
      {"+1024", 1024, ""},
      {"-2048", 2048, ""},
      {"+12K", 12, "K"},
      {"+007", 7, ""},
      {"=0", 0, ""},
      {"+2147483647", 2147483647, ""},
      {"+3000000000", 3000000000, ""},
      {"=4294967302", 4294967302, ""},
      {"+9223372036854775807", INT64_MAX, ""},
      {"+9223372036854775808", -1, ""},  // beyond 63 bits: no number
      {"+99999999999999999999", -1, ""},
      {"-", -1, ""},
      {"+K", -1, "K"},
  };
  for (const SizeCase& c : cases) {
    Text<255> run(c.run);
    EXPECT_EQ(ParseSize(run), c.expected) << c.run;
    EXPECT_EQ(run.view(), c.rest) << c.run;
  }
}

class BoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings;
    Bounds = BoundsOfSettings();
  }
  void TearDown() override {
    Settings = saved;
    Bounds = BoundsOfSettings();
  }
  SettingsRecord saved{};
};

TEST_F(BoundTest, DateBoundsAreWholeDaysBothInclusive) {
  Bounds.DateFrom = At(1991, 1, 1);
  Bounds.DateTo = At(1991, 1, 1);
  EXPECT_FALSE(WithinBounds(At(1990, 12, 31, 23, 59, 58), 0));
  EXPECT_TRUE(WithinBounds(At(1991, 1, 1, 0, 0, 0), 0));
  EXPECT_TRUE(WithinBounds(At(1991, 1, 1, 23, 59, 58), 0));
  EXPECT_FALSE(WithinBounds(At(1991, 1, 2, 0, 0, 0), 0));
}

TEST_F(BoundTest, TimesCompareUnsignedAndSizesWhole) {
  // The stored defaults bound nothing: every date to 2107, every size.
  EXPECT_TRUE(WithinBounds(0, 0));
  EXPECT_TRUE(WithinBounds(At(2050, 1, 1), 0));
  EXPECT_TRUE(WithinBounds(At(2107, 12, 31, 23, 59, 58), uint64_t{3} << 30));
  EXPECT_TRUE(WithinBounds(0, UINT64_MAX));

  Bounds.DateFrom = At(2050, 1, 1);  // /d+010150: a file of 2050 on, none of 1975
  EXPECT_FALSE(WithinBounds(At(1995, 6, 1), 0));
  EXPECT_TRUE(WithinBounds(At(2050, 1, 1), 0));
  Bounds.DateFrom = 0;
  Bounds.DateTo = At(2050, 12, 31);  // /d-123150
  EXPECT_TRUE(WithinBounds(At(1995, 6, 1), 0));
  EXPECT_TRUE(WithinBounds(At(2050, 12, 31, 23, 59, 58), 0));
  EXPECT_FALSE(WithinBounds(At(2051, 1, 1), 0));

  Bounds.DateTo = LatestPackedTime;
  Bounds.SizeFrom = 3000000000;  // /i+3000000000: not the small files
  EXPECT_FALSE(WithinBounds(0, 0));
  EXPECT_FALSE(WithinBounds(0, 2147483647));
  EXPECT_TRUE(WithinBounds(0, 3000000000));
  Bounds.SizeFrom = Bounds.SizeTo = 4294967302;  // /i=4294967302
  EXPECT_FALSE(WithinBounds(0, 6));
  EXPECT_TRUE(WithinBounds(0, 4294967302));
}

TEST_F(BoundTest, MinusOneHoldsNoDateOrNumber) {
  Bounds.DateFrom = -1;  // /d+0101: nothing excluded by date
  Bounds.SizeFrom = -1;  // /i+K
  EXPECT_TRUE(WithinBounds(0, 0));
  EXPECT_TRUE(WithinBounds(0xFFFFFFFF, 0));
  Bounds.DateTo = -1;  // /d-0101: no time passes
  EXPECT_FALSE(WithinBounds(0, 0));
  Bounds.DateTo = LatestPackedTime;
  Bounds.SizeTo = -1;  // /i-: no size passes
  EXPECT_FALSE(WithinBounds(0, 0));
}

TEST_F(BoundTest, StoredBoundsAreWidenedWhereTheyMeanNoBound) {
  const struct {
    int32_t dateFrom, dateTo, sizeFrom, sizeTo;
    BoundsRecord run;
  } cases[] = {
      {0, 0x7FFFFFFF, 0, 0x7FFFFFFF, {0, LatestPackedTime, 0, INT64_MAX}},  // the defaults, tx-defaults' max
      {-1, -1, -1, -1, {-1, -1, -1, -1}},
      {static_cast<int32_t>(At(2050, 1, 1)), 0, 5, 2147483646, {At(2050, 1, 1), 0, 5, 2147483646}},
  };
  for (const auto& c : cases) {
    Settings.DateFrom = c.dateFrom;
    Settings.DateTo = c.dateTo;
    Settings.SizeFrom = c.sizeFrom;
    Settings.SizeTo = c.sizeTo;
    const BoundsRecord run = BoundsOfSettings();
    EXPECT_EQ(run.DateFrom, c.run.DateFrom) << c.dateFrom;
    EXPECT_EQ(run.DateTo, c.run.DateTo) << c.dateTo;
    EXPECT_EQ(run.SizeFrom, c.run.SizeFrom) << c.sizeFrom;
    EXPECT_EQ(run.SizeTo, c.run.SizeTo) << c.sizeTo;
  }
}

TEST_F(BoundTest, SizeBoundsInclusive) {
  Bounds.SizeFrom = 1024;
  Bounds.SizeTo = 2048;
  EXPECT_FALSE(WithinBounds(0, 1023));
  EXPECT_TRUE(WithinBounds(0, 1024));
  EXPECT_TRUE(WithinBounds(0, 2048));
  EXPECT_FALSE(WithinBounds(0, 2049));
  Bounds.SizeFrom = -1;
  Bounds.SizeTo = -1;  // /i- alone: nothing is found
  EXPECT_FALSE(WithinBounds(0, 0));
}

}  // namespace
