#pragma once
// The method column for a method without a name of its own: a lead text,
// then the method's number right-aligned in the five places.

#include "run/text.h"

inline Text<5> MethodNumberText(const char* lead, unsigned method) {
  Text<5> text("     ");
  for (int i = 0; lead[i] != '\0' && i < 5; ++i) text.room[i] = lead[i];
  int column = 5;
  do {
    text.room[--column] = static_cast<char>('0' + method % 10);
    method /= 10;
  } while (method > 0 && column > 0);
  return text;
}
