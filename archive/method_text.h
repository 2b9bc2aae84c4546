#pragma once
// The method column for a method without a name of its own: a lead text,
// then the method's number right-aligned in the five places.

#include <string_view>

#include "run/text.h"

inline Text<5> MethodNumberText(std::string_view lead, unsigned method) {
  Text<5> text("     ");
  for (size_t i = 0; i < lead.size() && i < 5; ++i) text.room[i] = lead[i];
  int column = 5;
  do {
    text.room[--column] = static_cast<char>('0' + method % 10);
    method /= 10;
  } while (method > 0 && column > 0);
  return text;
}
