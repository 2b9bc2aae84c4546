#pragma once
// The mask matcher: '*' any run, '?' any one character, '#' a digit or '#'.
// The character right after a '*' is matched as an ordinary character.
// Letters a to z and A to Z are the same letter.

#include <span>
#include <string_view>

#include "run/text.h"

bool MatchMask(std::string_view mask, std::string_view name);
// Tests the name (with a '.' appended when it has none) against MaskList.
bool MatchesAnyMask(std::string_view name);
// The same against the masks given.
bool MatchesAnyMaskOf(std::span<const Text<128>> masks, std::string_view name);
// MatchesAnyMask of the name after the path's last '\\' or ':' (an entry
// of an archive, stored with its path).
bool BaseNameMatchesAnyMask(std::string_view path);
