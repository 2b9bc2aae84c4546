/*
 * Checks the helpers that shape text for fixed-width columns and take DOS paths apart. Each case
 * compares the whole result, so blanks used as padding count as much as the letters.
 */
#include "run/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "run/packed_time.h"
#include "date_time_support.h"

namespace {

// Fields go on unchecked here, which lets cases build impossible values such as month 13 or 31:63.
DateTime Date(int year, int month, int day, int hour = 0, int min = 0) {
  return MakeDateTime(year, month, day, hour, min);
}

TEST(FitText, CutsOrFills) {
  EXPECT_EQ(FitText("ABC", 5).view(), "ABC  ");
  EXPECT_EQ(FitText("ABCDEFG", 5).view(), "ABCDE");
  EXPECT_EQ(FitText("ABC", 0).view(), "");
  EXPECT_EQ(FitText("FREEWARE.ZIP", 12).view(), "FREEWARE.ZIP");
  EXPECT_EQ(FitText("", 3).view(), "   ");
  EXPECT_EQ(FitText(std::string(300, 'X'), 255).length(), 255);
}

TEST(DateText, NineCharactersBlankFilled) {
  EXPECT_EQ(DateText(Date(1993, 8, 14)).view(), "Aug 14 93");
  EXPECT_EQ(DateText(Date(2005, 1, 5)).view(), "Jan  5  5");
  // Packed zero holds month 0 and day 0, and its year is the base, 1980.
  EXPECT_EQ(DateText(UnpackTime(0)).view(), "???  0 80");
  EXPECT_EQ(DateText(Date(2000, 12, 31)).view(), "Dec 31  0");
  // A damaged month of 13 to 15 shows as the unknown month.
  EXPECT_EQ(DateText(Date(1995, 13, 1)).view(), "???  1 95");
  // All bits set gives month 15, day 31 and year 1980 + 127 = 2107, whose 07 shows as blank and 7.
  EXPECT_EQ(DateText(UnpackTime(static_cast<PackedTime>(0xFFFFFFFF))).view(), "??? 31  7");
}

TEST(TimeText, HoursAndMinutesZeroFilled) {
  EXPECT_EQ(TimeText(Date(1993, 1, 1, 9, 5)).view(), "09:05");
  EXPECT_EQ(TimeText(Date(1993, 1, 1, 0, 0)).view(), "00:00");
  EXPECT_EQ(TimeText(Date(1993, 1, 1, 23, 59)).view(), "23:59");
  // The largest values that five bits of hours and six of minutes hold still print as two digits
  // each.
  EXPECT_EQ(TimeText(Date(1993, 1, 1, 31, 63)).view(), "31:63");
}

TEST(StripSlash, RemovesOneInsignificantBackslash) {
  // A backslash that is the root itself stays, and of two at the end just one goes.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\UTIL\\", "C:\\UTIL"}, {"C:\\", "C:\\"},         {"\\", "\\"},       {"", ""},
      {"C:\\A\\\\", "C:\\A\\"},   {"C:\\UTIL", "C:\\UTIL"}, {"UTIL\\", "UTIL"}, {"C:", "C:"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(StripSlash(path).view(), expected) << path;
}

TEST(BaseName, AfterTheLastBackslashOrColon) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\DOCS\\LETTER.DOC", "LETTER.DOC"},
      {"A:LETTER.DOC", "LETTER.DOC"},
      {"DOCS\\", ""},
      {"LETTER.DOC", "LETTER.DOC"},
      {"", ""},
      {"A:\\B:C\\D.E", "D.E"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(BaseName(path), expected) << path;
  // The wide listing of archive entries keeps what follows a colon.
  EXPECT_EQ(AfterLastBackslash("A:\\B:C\\D:E"), "D:E");
  EXPECT_EQ(AfterLastBackslash("X:Y"), "X:Y");
}

}  // namespace
