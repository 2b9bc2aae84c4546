#pragma once
// The ASCII character tests that DOS names, masks, dates and switches share.
// Only the letters a to z and A to Z have a case; every other byte, those
// of code page 437 above 127 included, is left as it is.

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// A control byte (0x00 to 0x1F, 0x7F): in a stored name, a byte that would
// end a result line early or reach a terminal as a command.
constexpr bool IsControlByte(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 0x20 || code == 0x7F;
}
