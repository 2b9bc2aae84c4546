#pragma once
// DOS names of host names, and DOS find-first matching. Pure functions: no
// file system access, so they can be tested, fuzzed and compared on their own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/text.h"

// True when the text is a valid 8.3 short name as it stands: a base of 1 to
// 8 characters, an optional dot and extension of 1 to 3, only characters a
// short name may hold (capitals, digits, ` ! # $ % & ' ( ) - @ ^ _ { } ~).
bool IsShortName(std::string_view name);

// The DOS names of the host names of one directory, index for index (the
// order of the input does not matter). Two passes, each in ascending byte
// order of the host names: first every host name whose upper-cased form is
// a free valid 8.3 name claims it; then every other one gets an alias
// BASE~N.EXT with the lowest N that no name of the directory holds. An empty
// name for a host name that cannot get one (the numbers ran out).
std::vector<Text<12>> DosNamesOf(std::span<const std::string_view> hostNames);
std::vector<Text<12>> DosNamesOf(const std::vector<std::string>& hostNames);
// The same into names, and byDosName the indexes of the host names that got
// a DOS name, in ascending byte order of those names. The caller keeps both
// vectors, so their memory serves one directory after another.
void DosNamesOf(std::span<const std::string_view> hostNames, std::vector<Text<12>>& names,
                std::vector<uint32_t>& byDosName);

// The entry of a DOS name among entries sorted by their DOS names from
// first on (after "." and ".."); nullptr when none bears it.
template <typename Entry>
const Entry* FindNamed(const std::vector<Entry>& entries, size_t first, std::string_view name) {
  const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(first);
  const auto found = std::lower_bound(begin, entries.end(), name,
                                      [](const Entry& entry, std::string_view n) { return entry.Name.view() < n; });
  return found != entries.end() && found->Name.view() == name ? &*found : nullptr;
}

// A name of up to 12 bytes as a fixed-width key, zero padded and read big
// end first, so that comparing keys as numbers orders as comparing the names
// byte by byte does (a name holds no zero byte).
struct DosNameKey {
  uint64_t high = 0;
  uint32_t low = 0;
};
inline DosNameKey KeyOf(std::string_view name) {
  unsigned char bytes[12] = {};
  for (size_t k = 0; k < name.size() && k < 12; ++k) bytes[k] = static_cast<unsigned char>(name[k]);
  DosNameKey key;
  for (size_t k = 0; k < 8; ++k) key.high = key.high << 8 | bytes[k];
  for (size_t k = 8; k < 12; ++k) key.low = key.low << 8 | bytes[k];
  return key;
}
// The same for a name held as a text: read as whole words, the room past its
// end masked off.
inline DosNameKey KeyOf(const Text<12>& name) {
  uint64_t high = 0;
  uint32_t low = 0;
  std::memcpy(&high, name.room, sizeof high);
  std::memcpy(&low, name.room + 8, sizeof low);
  DosNameKey key;
  const unsigned count = name.count;
  if (count > 0) {
    key.high = __builtin_bswap64(high);
    if (count < 8) key.high &= ~uint64_t{0} << (8 * (8 - count));
  }
  if (count > 8) key.low = __builtin_bswap32(low) & (~uint32_t{0} << (8 * (12 - count)));
  return key;
}
inline bool operator<(const DosNameKey& a, const DosNameKey& b) {
  return a.high != b.high ? a.high < b.high : a.low < b.low;
}
inline bool operator==(const DosNameKey& a, const DosNameKey& b) { return a.high == b.high && a.low == b.low; }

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
