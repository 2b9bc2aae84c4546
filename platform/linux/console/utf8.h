#pragma once
// UTF-8 as a terminal speaks it: one character decoded at a time (keys
// typed, names stored in UTF-8), and the columns a character takes on the
// screen.
#include <cstdint>
#include <span>

struct Utf8Character {
  enum Status : uint8_t { Complete, Cut, Invalid };
  Status status = Invalid;
  int length = 0;  // bytes of a complete character
  uint32_t codePoint = 0;
};

// The character the bytes begin with. Cut: a valid beginning that the bytes
// end inside. Invalid: no character of UTF-8 (a byte that cannot begin one,
// an overlong form, a surrogate, beyond U+10FFFF).
Utf8Character DecodeUtf8Character(std::span<const uint8_t> bytes);

// Columns on the screen: 0 for a combining mark, 2 for an East Asian wide
// or full-width character, 1 for any other.
int ScreenColumns(uint32_t codePoint);
