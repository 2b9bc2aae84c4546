#pragma once
// DOS names of host names, and DOS find-first matching. Pure functions: no
// file system access, so they can be tested, fuzzed and compared on their own.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

// True when the text is a valid 8.3 short name as it stands: a base of 1 to
// 8 characters, an optional dot and extension of 1 to 3, only characters a
// short name may hold (capitals, digits, ` ! # $ % & ' ( ) - @ ^ _ { } ~).
bool IsShortName(std::string_view name);

// ASCII letters in capitals; every other byte as it is.
std::string UpperAscii(std::string_view text);

// The DOS names of the host names of one directory, index for index (the
// order of the input does not matter). Two passes, each in ascending byte
// order of the host names: first every host name whose upper-cased form is
// a free valid 8.3 name claims it; then every other one gets an alias
// BASE~N.EXT with the lowest N that no name of the directory holds. An empty
// name for a host name that cannot get one (the numbers ran out).
std::vector<Text<12>> DosNamesOf(std::span<const std::string_view> hostNames);
std::vector<Text<12>> DosNamesOf(const std::vector<std::string>& hostNames);

// A find-first pattern as DOS keeps it: name and extension in fields of 8
// and 3 characters, blank padded, '*' filling the rest of its field with '?'.
struct PatternFields {
  char field[11];
};
// None for a pattern with a second dot, which DOS refuses as a file name:
// it finds nothing ("." and ".." are names of their own).
std::optional<PatternFields> ParsePattern(std::string_view pattern);
// '?' matches any character of its field, blank padding included.
bool MatchesPattern(const PatternFields& pattern, std::string_view dosName);

// One component of a DOS path cut to 8.3 as DOS does before looking it up:
// capitals, the base cut to 8, the extension cut to 3. "." and ".." stay.
// Empty for a component with a second dot, which names nothing.
Text<12> ShortComponent(std::string_view component);
