#include "platform/linux/dos_names.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int MaxAliasNumber = 999999;  // the base keeps at least one character

bool IsShortNameChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("`!#$%&'()-@^_{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of the UTF-8 sequence starting at text[i], or 0 when the bytes
// there are not one valid multi-byte character.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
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
    if (c == ' ') { ++i; continue; }
    if (c == '.' && leading) { ++i; continue; }
    leading = false;
    if (c >= 0x80) {
      const size_t length = Utf8SequenceLength(host, i);
      out += '_';
      i += length == 0 ? 1 : length;
      continue;
    }
    const char upper = UpperChar(static_cast<char>(c));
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
  const std::string_view before = lastDot == std::string::npos ? std::string_view(chars) : std::string_view(chars).substr(0, lastDot);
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
  std::fill(fields, fields + 11, ' ');
  if (name == "." || name == "..") {
    std::copy(name.begin(), name.end(), fields);
    return;
  }
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, std::min<size_t>(dot, 8));
  std::copy(base.begin(), base.end(), fields);
  if (dot == std::string_view::npos) return;
  const std::string_view extension = name.substr(dot + 1, 3);
  std::copy(extension.begin(), extension.end(), fields + 8);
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
      field[filled++] = UpperChar(text[i]);
    }
  }
  return i;
}

bool HasSecondDot(std::string_view name) {
  if (name == "." || name == "..") return false;
  const size_t dot = name.find('.');
  return dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos;
}

}  // namespace

bool IsShortName(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > 3) return false;
    if (!std::all_of(extension.begin(), extension.end(), [](char c) { return IsShortNameChar(static_cast<unsigned char>(c)); })) return false;
  }
  return std::all_of(base.begin(), base.end(), [](char c) { return IsShortNameChar(static_cast<unsigned char>(c)); });
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

namespace {

// The upper-cased host name, when that is a valid 8.3 name as it stands.
bool ShortFormOf(std::string_view host, Text<12>& upper) {
  if (host.size() > 12) return false;
  for (char c : host) upper.append(UpperChar(c));
  return IsShortName(upper.view());
}

}  // namespace

std::vector<Text<12>> DosNamesOf(const std::vector<std::string>& hostNames) {
  const std::vector<std::string_view> views(hostNames.begin(), hostNames.end());
  return DosNamesOf(std::span<const std::string_view>(views));
}

std::vector<Text<12>> DosNamesOf(std::span<const std::string_view> hostNames) {
  // The first pass: each upper-cased form that is a valid 8.3 name goes to
  // the first of its host names in byte order. Most directories are all
  // named here, without a set of taken names.
  struct Claim {
    Text<12> upper;
    uint32_t index;
  };
  std::vector<Claim> claims;
  claims.reserve(hostNames.size());
  for (size_t i = 0; i < hostNames.size(); ++i) {
    Text<12> upper;
    if (ShortFormOf(hostNames[i], upper)) claims.push_back({upper, static_cast<uint32_t>(i)});
  }
  std::sort(claims.begin(), claims.end(), [&](const Claim& a, const Claim& b) {
    const int order = a.upper.view().compare(b.upper.view());
    return order != 0 ? order < 0 : hostNames[a.index] < hostNames[b.index];
  });
  std::vector<Text<12>> names(hostNames.size());
  size_t namedCount = 0;
  for (size_t k = 0; k < claims.size(); ++k) {
    if (k > 0 && claims[k].upper.view() == claims[k - 1].upper.view()) continue;
    names[claims[k].index] = claims[k].upper;
    ++namedCount;
  }
  if (namedCount == hostNames.size()) return names;

  // The second pass: aliases for the rest, in byte order of their host names.
  std::vector<size_t> order;
  std::unordered_set<std::string> taken;
  taken.reserve(hostNames.size() * 2);
  for (size_t i = 0; i < hostNames.size(); ++i) {
    if (names[i].empty()) order.push_back(i);
    else taken.insert(std::string(names[i].view()));
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return hostNames[a] < hostNames[b]; });

  // Numbers once taken stay taken, so each base and extension remembers
  // where its search for a free number may start.
  std::unordered_map<std::string, int> nextNumber;
  for (size_t i : order) {
    const AliasParts parts = SplitAlias(hostNames[i]);
    int& number = nextNumber[parts.base.substr(0, 6) + "." + parts.extension];
    if (number == 0) number = 1;
    while (number <= MaxAliasNumber && taken.count(AliasName(parts, number)) != 0) ++number;
    if (number > MaxAliasNumber) continue;
    std::string alias = AliasName(parts, number);
    names[i] = Text<12>(alias);
    taken.insert(std::move(alias));
  }
  return names;
}

std::optional<PatternFields> ParsePattern(std::string_view pattern) {
  if (HasSecondDot(pattern)) return std::nullopt;
  PatternFields parsed;
  std::fill(parsed.field, parsed.field + 11, ' ');
  if (pattern == "." || pattern == "..") {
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
  if (component == "." || component == "..") return Text<12>(component);
  if (HasSecondDot(component)) return Text<12>();
  const size_t dot = component.find('.');
  Text<12> cut;
  for (char c : component.substr(0, std::min<size_t>(dot, 8))) cut.append(UpperChar(c));
  if (dot != std::string_view::npos && dot + 1 < component.size()) {
    cut.append('.');
    for (char c : component.substr(dot + 1, 3)) cut.append(UpperChar(c));
  }
  return cut;
}
