// A date and time from plain numbers, for the tests that pack or show one.
#pragma once

#include <cstdint>

#include "run/packed_time.h"

inline DateTime MakeDateTime(int year, int month, int day, int hour = 0, int min = 0, int sec = 0) {
  DateTime dt;
  dt.Year = static_cast<uint16_t>(year);
  dt.Month = static_cast<uint16_t>(month);
  dt.Day = static_cast<uint16_t>(day);
  dt.Hour = static_cast<uint16_t>(hour);
  dt.Min = static_cast<uint16_t>(min);
  dt.Sec = static_cast<uint16_t>(sec);
  return dt;
}
