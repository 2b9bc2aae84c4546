/*
 * Makes the pieces of a JSON record, with no state shared between the functions. AppendString adds
 * a complete quoted string to a record the caller holds. The others return bare text without
 * quotes, so the caller has to place it in the record.
 */
#include "list/json_text.h"

#include <cstdio>

void AppendString(std::string& record, std::string_view utf8) {
  static constexpr char Hex[] = "0123456789abcdef";
  record += '"';
  // Bytes from 0x80 up pass through unchanged, so the input must already be valid UTF-8.
  for (const char c : utf8) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      record += '\\';
      record += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      record += "\\u00";
      record += Hex[byte >> 4];
      record += Hex[byte & 0xF];
    } else {
      record += c;
    }
  }
  record += '"';
}

std::string Base64(std::string_view bytes) {
  static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 16 |
                           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
                           static_cast<uint8_t>(bytes[at + 2]);
    // Four 6-bit digits, highest first: "Man" is 0x4D616E, giving 19, 22, 5, 46, or "TWFu".
    for (int shift = 18; shift >= 0; shift -= 6) text += Digits[(group >> shift) & 0x3F];
  }
  const size_t left = bytes.size() - at;
  if (left > 0) {
    uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 16;
    if (left == 2) group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
    text += Digits[(group >> 18) & 0x3F];
    text += Digits[(group >> 12) & 0x3F];
    // One byte left gives two digits and "==" ("M" becomes "TQ=="); two left give three digits and
    // one "=".
    text += left == 2 ? Digits[(group >> 6) & 0x3F] : '=';
    text += '=';
  }
  return text;
}

std::string HexText(uint32_t number, int digits) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text(static_cast<size_t>(digits), '0');
  // Filled from the right, so higher digits that do not fit are dropped: 0x1234 in 2 places gives
  // "34".
  for (int at = digits - 1; at >= 0; --at, number >>= 4) text[static_cast<size_t>(at)] = Hex[number & 0xF];
  return text;
}

std::string IsoTime(PackedTime time, long offsetSeconds) {
  const DateTime when = UnpackTime(time);
  const char sign = offsetSeconds < 0 ? '-' : '+';
  // The sign is split off first, since dividing a negative offset would put a minus in both
  // fields: -12600 gives -03:30.
  const long offset = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02ld:%02ld", unsigned{when.Year},
                unsigned{when.Month}, unsigned{when.Day}, unsigned{when.Hour}, unsigned{when.Min}, unsigned{when.Sec},
                sign, offset / 3600, offset / 60 % 60);
  return text;
}
