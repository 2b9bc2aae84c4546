#pragma once
// Code page 437, the console's character set, on a Linux terminal.
#include <cstdint>
#include <optional>
#include <string_view>

// The glyph of a code as UTF-8 (also for the codes below 0x20 and 0x7F).
std::string_view Cp437Utf8(uint8_t code);
// A safe printable ASCII stand-in for a terminal without UTF-8.
char Cp437Ascii(uint8_t code);
// The code whose glyph is that character (a key typed on a UTF-8 terminal);
// none for controls and for characters code page 437 lacks.
std::optional<uint8_t> Cp437FromUnicode(uint32_t codePoint);
