#pragma once
// A number in decimal, without blanks, as a text: what the channels write
// right-aligned, and labels built before they are fitted to a column.
#include <cstdint>

#include "run/text.h"

inline Text<24> NumberText(int64_t number) {
  char digits[24];
  int length = 0;
  const bool negative = number < 0;
  uint64_t rest = negative ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  do {
    digits[length++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest > 0);
  Text<24> text;
  if (negative) text.append('-');
  while (length > 0) text.append(digits[--length]);
  return text;
}
