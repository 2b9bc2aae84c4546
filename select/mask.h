#pragma once
// The mask matcher: '*' any run, '?' any one character, '#' a digit or '#'.
// The character right after a '*' is matched as an ordinary character.
// Letters a to z and A to Z are the same letter.

#include <string_view>

bool MatchMask(std::string_view mask, std::string_view name);
// Tests the name (with a '.' appended when it has none) against MaskList.
bool MatchesAnyMask(std::string_view name);
