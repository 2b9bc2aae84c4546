#include "platform/linux/base/dos_names.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "run/ascii.h"
#include "run/dot_names.h"

namespace {

constexpr int MaxAliasNumber = 999999;  // the base keeps at least one character

// Which bytes a short name may hold, looked up once per character of every
// host name read.
struct ShortNameChars {
  bool allowed[256] = {};
  constexpr ShortNameChars() {
    for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
    for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
    for (char c : std::string_view("`!#$%&'()-@^_{}~")) allowed[static_cast<unsigned char>(c)] = true;
  }
};
constexpr ShortNameChars ShortNameTable;

constexpr bool IsShortNameChar(unsigned char c) { return ShortNameTable.allowed[c]; }

// The length of the UTF-8 sequence starting at text[i], or 0 when the bytes
// there are not one valid multi-byte character.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

// The host name in the characters an alias is made of: capitals, blanks and
// leading dots dropped, each character a short name cannot hold as one '_'.
// Dots other than leading ones stay, to be sorted out by the caller.
std::string AliasCharacters(std::string_view host) {
  std::string out;
  bool leading = true;
  for (size_t i = 0; i < host.size();) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c == '.' && leading) {
      ++i;
      continue;
    }
    leading = false;
    if (c >= 0x80) {
      const size_t length = Utf8SequenceLength(host, i);
      out += '_';
      i += length == 0 ? 1 : length;
      continue;
    }
    const char upper = UpperAscii(static_cast<char>(c));
    out += c == '.' || IsShortNameChar(static_cast<unsigned char>(upper)) ? upper : '_';
    ++i;
  }
  return out;
}

struct AliasParts {
  std::string base;       // before the last dot, other dots dropped; "_" when empty
  std::string extension;  // the first 3 characters after the last dot
};

AliasParts SplitAlias(std::string_view host) {
  const std::string chars = AliasCharacters(host);
  const size_t lastDot = chars.rfind('.');
  AliasParts parts;
  const std::string_view before =
      lastDot == std::string::npos ? std::string_view(chars) : std::string_view(chars).substr(0, lastDot);
  for (char c : before)
    if (c != '.') parts.base.push_back(c);
  if (parts.base.empty()) parts.base.push_back('_');
  if (lastDot != std::string::npos) parts.extension.assign(std::string_view(chars).substr(lastDot + 1, 3));
  return parts;
}

std::string AliasName(const AliasParts& parts, int number) {
  const std::string digits = std::to_string(number);
  const size_t room = 7 - digits.size();  // 8 minus the tilde and the digits
  std::string name = parts.base.substr(0, room) + "~" + digits;
  if (!parts.extension.empty()) name += "." + parts.extension;
  return name;
}

// The fields of a DOS name: "." and ".." fill the name field; every other
// name splits at its dot.
void NameFields(std::string_view name, char fields[11]) {
  std::memset(fields, ' ', 11);
  if (IsDotName(name)) {
    std::copy(name.begin(), name.end(), fields);
    return;
  }
  size_t i = 0;
  for (size_t filled = 0; i < name.size() && name[i] != '.'; ++i)
    if (filled < 8) fields[filled++] = name[i];
  if (i == name.size()) return;
  ++i;
  for (size_t filled = 0; filled < 3 && i < name.size(); ++filled, ++i) fields[8 + filled] = name[i];
}

// Copies one field of a pattern from text[i] up to the next dot; '*' fills
// the rest of the field with '?' and the characters after it are ignored.
size_t CopyPatternField(std::string_view text, size_t i, char* field, size_t width) {
  size_t filled = 0;
  for (; i < text.size() && text[i] != '.'; ++i) {
    if (text[i] == '*') {
      std::fill(field + filled, field + width, '?');
      filled = width;
    } else if (filled < width) {
      field[filled++] = UpperAscii(text[i]);
    }
  }
  return i;
}

bool HasSecondDot(std::string_view name) {
  if (IsDotName(name)) return false;
  const size_t dot = name.find('.');
  return dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos;
}

}  // namespace

bool IsShortName(std::string_view name) {
  // One pass: the base runs up to the first dot, the extension after it;
  // a second dot is no short-name character and fails the extension.
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '.' && dot == std::string_view::npos) {
      dot = i;
    } else if (!IsShortNameChar(c)) {
      return false;
    }
  }
  const size_t base = dot == std::string_view::npos ? name.size() : dot;
  if (base == 0 || base > 8) return false;
  if (dot == std::string_view::npos) return true;
  const size_t extension = name.size() - dot - 1;
  return extension >= 1 && extension <= 3;
}

namespace {

// Each byte of a host name as it stands in a short name: capitals for
// letters, '.' for the dot, 0 for what a short name cannot hold.
struct ShortFormChars {
  char upper[256] = {};
  constexpr ShortFormChars() {
    for (int c = 0; c < 256; ++c) {
      const char u = UpperAscii(static_cast<char>(c));
      if (ShortNameTable.allowed[static_cast<unsigned char>(u)]) upper[c] = u;
    }
    upper[static_cast<unsigned char>('.')] = '.';
  }
};
constexpr ShortFormChars ShortFormTable;

// The upper-cased host name, when that is a valid 8.3 name as it stands
// (IsShortName of its capitals, in one pass over the host name).
bool ShortFormOf(std::string_view host, Text<12>& upper) {
  const size_t length = host.size();
  if (length == 0 || length > 12) return false;
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < length; ++i) {
    const char c = ShortFormTable.upper[static_cast<unsigned char>(host[i])];
    if (c == 0) return false;
    if (c == '.') {
      if (dot != std::string_view::npos) return false;
      dot = i;
    }
    upper.room[i] = c;
  }
  const size_t base = dot == std::string_view::npos ? length : dot;
  if (base == 0 || base > 8) return false;
  if (dot != std::string_view::npos && (length - dot - 1 < 1 || length - dot - 1 > 3)) return false;
  upper.count = static_cast<uint8_t>(length);
  return true;
}

}  // namespace

std::vector<Text<12>> DosNamesOf(const std::vector<std::string>& hostNames) {
  const std::vector<std::string_view> views(hostNames.begin(), hostNames.end());
  return DosNamesOf(std::span<const std::string_view>(views));
}

std::vector<Text<12>> DosNamesOf(std::span<const std::string_view> hostNames) {
  std::vector<Text<12>> names;
  std::vector<uint32_t> byDosName;
  DosNamesOf(hostNames, names, byDosName);
  return names;
}

namespace {

// A name as its sort key and the index of its host name.
struct KeyedName {
  uint64_t high;  // the key of the name (DosNameKey), flat: 16 bytes to move while sorting
  uint32_t low;
  uint32_t index;
};

KeyedName Keyed(const Text<12>& name, size_t index) {
  const DosNameKey key = KeyOf(name);
  return {key.high, key.low, static_cast<uint32_t>(index)};
}

bool SameName(const KeyedName& a, const KeyedName& b) { return a.high == b.high && a.low == b.low; }

bool KeyBefore(const KeyedName& a, const KeyedName& b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }

// The indexes of the named host names in ascending order of their names.
void OrderByName(const std::vector<Text<12>>& names, std::vector<KeyedName>& keyed, std::vector<uint32_t>& order) {
  keyed.clear();
  for (size_t i = 0; i < names.size(); ++i)
    if (!names[i].empty()) keyed.push_back(Keyed(names[i], i));
  std::sort(keyed.begin(), keyed.end(), KeyBefore);
  order.clear();
  for (const KeyedName& k : keyed) order.push_back(k.index);
}

// The claims of the first pass, kept from one directory to the next but
// for a large one; one per thread, as the helpers that read ahead name
// directories too.
thread_local std::vector<KeyedName> Claims;
constexpr size_t ClaimsKept = 4096;

void ReleaseLargeClaims() {
  if (Claims.capacity() > ClaimsKept) std::vector<KeyedName>().swap(Claims);
}

}  // namespace

void DosNamesOf(std::span<const std::string_view> hostNames, std::vector<Text<12>>& names,
                std::vector<uint32_t>& byDosName) {
  // The first pass: each upper-cased form that is a valid 8.3 name goes to
  // the first of its host names in byte order. Most directories are all
  // named here, without a set of taken names, and then the order of the
  // claims is the order of the names.
  names.resize(hostNames.size());  // each is set below
  std::vector<KeyedName>& claims = Claims;
  claims.clear();
  for (size_t i = 0; i < hostNames.size(); ++i) {
    if (ShortFormOf(hostNames[i], names[i])) {
      claims.push_back(Keyed(names[i], i));
    } else {
      names[i].clear();
    }
  }
  std::sort(claims.begin(), claims.end(), [&](const KeyedName& a, const KeyedName& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return hostNames[a.index] < hostNames[b.index];
  });
  size_t namedCount = 0;
  for (size_t k = 0; k < claims.size(); ++k) {
    if (k > 0 && SameName(claims[k], claims[k - 1])) {
      names[claims[k].index].clear();
      continue;
    }
    ++namedCount;
  }
  if (namedCount == hostNames.size()) {
    byDosName.clear();
    byDosName.reserve(claims.size());
    for (const KeyedName& claim : claims) byDosName.push_back(claim.index);
    ReleaseLargeClaims();
    return;
  }

  // The second pass: aliases for the rest, in byte order of their host names.
  std::vector<size_t> order;
  std::unordered_set<std::string> taken;
  taken.reserve(hostNames.size() * 2);
  for (size_t i = 0; i < hostNames.size(); ++i) {
    if (names[i].empty())
      order.push_back(i);
    else
      taken.insert(std::string(names[i].view()));
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return hostNames[a] < hostNames[b]; });

  // Numbers once taken stay taken, so each base and extension remembers
  // where its search for a free number may start.
  std::unordered_map<std::string, int> nextNumber;
  for (size_t i : order) {
    const AliasParts parts = SplitAlias(hostNames[i]);
    int& number = nextNumber[parts.base.substr(0, 6) + "." + parts.extension];
    if (number == 0) number = 1;
    while (number <= MaxAliasNumber && taken.contains(AliasName(parts, number))) ++number;
    if (number > MaxAliasNumber) continue;
    std::string alias = AliasName(parts, number);
    names[i] = Text<12>(alias);
    taken.insert(std::move(alias));
  }
  OrderByName(names, claims, byDosName);
  ReleaseLargeClaims();
}

std::optional<PatternFields> ParsePattern(std::string_view pattern) {
  if (HasSecondDot(pattern)) return std::nullopt;
  PatternFields parsed;
  std::fill(parsed.field, parsed.field + 11, ' ');
  if (IsDotName(pattern)) {
    std::copy(pattern.begin(), pattern.end(), parsed.field);
    return parsed;
  }
  size_t i = CopyPatternField(pattern, 0, parsed.field, 8);
  if (i < pattern.size()) CopyPatternField(pattern, i + 1, parsed.field + 8, 3);
  return parsed;
}

bool MatchesPattern(const PatternFields& pattern, std::string_view dosName) {
  char fields[11];
  NameFields(dosName, fields);
  for (int k = 0; k < 11; ++k)
    if (pattern.field[k] != '?' && pattern.field[k] != fields[k]) return false;
  return true;
}

Text<12> ShortComponent(std::string_view component) {
  if (IsDotName(component)) return Text<12>(component);
  if (HasSecondDot(component)) return Text<12>();
  const size_t dot = component.find('.');
  Text<12> cut;
  for (char c : component.substr(0, std::min<size_t>(dot, 8))) cut.append(UpperAscii(c));
  if (dot != std::string_view::npos && dot + 1 < component.size()) {
    cut.append('.');
    for (char c : component.substr(dot + 1, 3)) cut.append(UpperAscii(c));
  }
  return cut;
}
