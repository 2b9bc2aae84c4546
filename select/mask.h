#pragma once
// The mask matcher: '*' any run, '?' any one character (of a name stored in
// UTF-8, one character of one to four bytes), '#' a digit or '#'.
// The character right after a '*' is matched as an ordinary character.
// Letters a to z and A to Z are the same letter.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "run/run_data.h"
#include "run/text.h"

// In a name stored in UTF-8 (utf8), a '?' fits one character, not one byte.
bool MatchMask(std::string_view mask, std::string_view name, bool utf8 = false);
// Tests the name (with a '.' appended when it has none) against MaskList
// (through CompiledMaskList).
bool MatchesAnyMask(std::string_view name);

// The masks sorted once, when they are set, by the test each needs, so
// that no name test decides it again: "*" fits every name; a '*' and an
// ending that no '.' fits ("*.DOC") is the test of the name's last
// characters; every other mask is matched in full. A plain value, so a
// helper can keep a copy of its own.
struct CompiledMasks {
  bool everyName = false;
  uint8_t endingCount = 0;
  uint8_t otherCount = 0;
  // Without their '*', letters upper-cased; `wild` when one holds a '?' or '#'.
  std::array<Text<128>, MaxMasks> endings;
  std::array<bool, MaxMasks> wild{};
  std::array<Text<128>, MaxMasks> others;
};
CompiledMasks CompileMasks(std::span<const Text<128>> masks);
// MaskList compiled; set by CompileMaskList whenever MaskList is set.
inline CompiledMasks CompiledMaskList;
void CompileMaskList();
// MatchesAnyMask against the masks given.
bool MatchesAnyMaskOf(const CompiledMasks& masks, std::string_view name);
// MatchesAnyMask of the name after the path's last '\\' or ':' (an entry
// of an archive, stored with its path).
bool BaseNameMatchesAnyMask(std::string_view path);
// The same for a path stored in UTF-8, whose '?' fits one character.
bool Utf8BaseNameMatchesAnyMask(std::string_view path);
