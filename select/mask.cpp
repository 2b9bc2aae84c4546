#include "select/mask.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "run/ascii.h"
#include "run/run_data.h"
#include "run/text_helpers.h"

namespace {

// A '*' and an ending with no wildcard '*' in it ("*.DOC", "*.D?C"): the
// character after the '*' is ordinary, so only the first is a wildcard.
bool IsStarAndEnding(std::string_view mask) {
  if (mask.size() < 2 || mask[0] != '*') return false;
  for (size_t k = 2; k < mask.size(); ++k)
    if (mask[k] == '*') return false;
  return true;
}

// Letters a to z fold to A to Z, every other byte to itself. Archivers keep
// the case the user's system gave a name and masks come upper-cased, so the
// two meet without regard to case; DOS names are upper case already.
constexpr std::array<char, 256> FoldedCase = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<size_t>(c)] = UpperAscii(static_cast<char>(c));
  }
  return table;
}();

// The two cases of a letter differ in one bit; the table is asked only when
// that is all that differs.
bool SameLetter(char maskChar, char nameChar) {
  return (maskChar ^ nameChar) == ('a' ^ 'A') &&
         FoldedCase[static_cast<uint8_t>(maskChar)] == FoldedCase[static_cast<uint8_t>(nameChar)];
}

bool Fits(char maskChar, char nameChar) {
  return nameChar == maskChar || maskChar == '?' || SameLetter(maskChar, nameChar) ||
         (maskChar == '#' && IsDigit(nameChar));
}

// The bytes of the character of a UTF-8 name at j: a lead byte and the
// continuation bytes it announces, one byte where they do not follow.
size_t CharacterLength(std::string_view name, size_t j) {
  const auto lead = static_cast<uint8_t>(name[j]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1 || j + length > name.size()) return 1;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<uint8_t>(name[j + k]) & 0xC0) != 0x80) return 1;
  return length;
}

bool IsContinuationByte(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// With a single wildcard in front, the rest of the mask fits the name's last
// characters one for one, or the name does not match.
bool EndingFits(std::string_view ending, std::string_view name) {
  if (name.size() < ending.size()) return false;
  const char* tail = name.data() + (name.size() - ending.size());
  for (size_t k = 0; k < ending.size(); ++k)
    if (!Fits(ending[k], tail[k])) return false;
  return true;
}

// The same for a name stored in UTF-8: a '?' takes one character, however
// many bytes it has, from the end.
bool Utf8EndingFits(std::string_view ending, std::string_view name) {
  size_t j = name.size();
  for (size_t k = ending.size(); k-- > 0;) {
    if (j == 0) return false;
    --j;
    if (ending[k] == '?') {
      size_t lead = j;
      for (int back = 0; back < 3 && lead > 0 && IsContinuationByte(name[lead]); ++back) --lead;
      // The whole character from its lead byte; else the one byte.
      if (lead + CharacterLength(name, lead) == j + 1) j = lead;
    } else if (!Fits(ending[k], name[j])) {
      return false;
    }
  }
  return true;
}

// An ending compiled (upper-cased) with neither '?' nor '#' in it: each of
// its characters fits only itself in either case, so the name's folded
// last characters equal it. Compared from the end, where names differ most.
[[gnu::always_inline]] inline bool PlainEndingFits(std::string_view ending, std::string_view name) {
  if (name.size() < ending.size()) return false;
  const char* tail = name.data() + (name.size() - ending.size());
  for (size_t k = ending.size(); k-- > 0;)
    if (FoldedCase[static_cast<uint8_t>(tail[k])] != ending[k]) return false;
  return true;
}

}  // namespace

// A '*' is a wildcard for any run, and the character right after a wildcard
// is always an ordinary character under the fit rule (a '*' there fits only
// a '*' in the name, so of a run of stars the first, third, fifth ... are
// wildcards); every other character is ordinary. Only the last wildcard met
// is ever moved on: moving an earlier one to the right cannot let a later
// part fit. Each wildcard first takes the shortest run, so the work is at
// most the length of the name times the length of the mask, whatever the
// mask; a search that moved every earlier '*' again could take exponential
// time on a mask with many stars.
namespace {

// Apart for names stored in UTF-8, so that the test of every other name is
// what it was.
template <bool utf8>
bool MatchMaskOf(std::string_view mask, std::string_view name) {
  // The commonest masks, a '*' and an ending ("*.DOC"), are the test of
  // that ending.
  if (IsStarAndEnding(mask)) return utf8 ? Utf8EndingFits(mask.substr(1), name) : EndingFits(mask.substr(1), name);
  const size_t m = mask.size();
  size_t i = 0;
  size_t j = 0;
  bool ordinary = false;  // mask[i] follows a wildcard
  size_t lastStar = std::string_view::npos;
  size_t starResume = 0;  // where the last wildcard's run ends for now
  while (j < name.size()) {
    if (i < m && (mask[i] != '*' || ordinary) && Fits(mask[i], name[j])) {
      j += utf8 && mask[i] == '?' ? CharacterLength(name, j) : 1;
      ++i;
      ordinary = false;
    } else if (i < m && mask[i] == '*' && !ordinary) {
      lastStar = i;
      starResume = j;
      ++i;
      ordinary = true;
    } else if (lastStar != std::string_view::npos) {
      i = lastStar + 1;
      ordinary = true;
      starResume += utf8 ? CharacterLength(name, starResume) : 1;
      j = starResume;
    } else {
      return false;
    }
  }
  // The name is used up: what is left of the mask may be one wildcard.
  if (i < m && mask[i] == '*' && !ordinary) ++i;
  return i == m;
}

}  // namespace

bool MatchMask(std::string_view mask, std::string_view name, bool utf8) {
  return utf8 ? MatchMaskOf<true>(mask, name) : MatchMaskOf<false>(mask, name);
}

bool MatchesAnyMask(std::string_view name) { return MatchesAnyMaskOf(CompiledMaskList, name); }

namespace {

// A '*' and an ending whose last character no '.' fits ("*.DOC"): it fits
// no name that takes the '.', so the name's own last characters tell it.
bool IsPlainEnding(std::string_view mask) { return IsStarAndEnding(mask) && !Fits(mask.back(), '.'); }

// Whether the name takes the '.' of a name without extension.
bool TakesDot(std::string_view whole) {
  return whole.size() < 255 && std::memchr(whole.data(), '.', whole.size()) == nullptr;
}

// The masks of every other form against the name with its '.' added where
// it takes one; apart, so that the commonest masks need no room for it.
template <bool utf8>
[[gnu::noinline]] bool MatchesOtherMasks(const CompiledMasks& masks, std::string_view whole) {
  char working[255];  // left uninitialised: only the copied part is read
  std::string_view tested = whole;
  if (TakesDot(whole)) {
    std::memcpy(working, whole.data(), whole.size());
    working[whole.size()] = '.';
    tested = std::string_view(working, whole.size() + 1);
  }
  for (size_t k = 0; k < masks.otherCount; ++k)
    if (MatchMaskOf<utf8>(masks.others[k].view(), tested)) return true;
  return false;
}

template <bool utf8>
[[gnu::always_inline]] inline bool EndingOfFits(const CompiledMasks& masks, size_t k, std::string_view name) {
  const std::string_view ending = masks.endings[k].view();
  if (!masks.wild[k]) return PlainEndingFits(ending, name);
  return utf8 ? Utf8EndingFits(ending, name) : EndingFits(ending, name);
}

}  // namespace

CompiledMasks CompileMasks(std::span<const Text<128>> masks) {
  CompiledMasks compiled;
  for (const Text<128>& text : masks) {
    const std::string_view mask = text.view();
    if (mask == "*") {
      compiled.everyName = true;
    } else if (IsPlainEnding(mask)) {
      Text<128>& ending = compiled.endings[compiled.endingCount];
      for (const char c : mask.substr(1)) ending.append(FoldedCase[static_cast<uint8_t>(c)]);
      compiled.wild[compiled.endingCount++] = ending.contains('?') || ending.contains('#');
    } else {
      compiled.others[compiled.otherCount++].assign(mask);
    }
  }
  return compiled;
}

void CompileMaskList() { CompiledMaskList = CompileMasks(std::span<const Text<128>>(MaskList + 1, MaskCount)); }

namespace {

template <bool utf8>
bool AnyMaskFits(const CompiledMasks& masks, std::string_view name) {
  if (masks.everyName) return true;
  // A name without extension ends in '.', so "*." selects it; a 255-character
  // name has no room for the '.' and stays as it is.
  const std::string_view whole = name.substr(0, 255);
  // The commonest masks first: only a name whose last characters they fit
  // is searched for a '.'. Any mask that fits selects the name, so the
  // order the masks are tried in does not change what is selected.
  for (size_t k = 0; k < masks.endingCount; ++k)
    if (EndingOfFits<utf8>(masks, k, whole) && !TakesDot(whole)) return true;
  return masks.otherCount != 0 && MatchesOtherMasks<utf8>(masks, whole);
}

template <bool utf8>
bool BaseNameFits(std::string_view path) {
  // The base name is the path's end, so an ending that the path's own last
  // characters do not fit fits no base name either: a mask of a '*' and
  // such an ending ("*.DOC") can reject the path before the base name is
  // looked for. Most entries of an archive match no mask, and are told so.
  const CompiledMasks& masks = CompiledMaskList;
  if (path.size() > 255 || masks.everyName || masks.otherCount != 0)  // a long path is tested cut to 255
    return AnyMaskFits<utf8>(masks, BaseName(path));
  for (size_t k = 0; k < masks.endingCount; ++k)
    if (EndingOfFits<utf8>(masks, k, path)) return AnyMaskFits<utf8>(masks, BaseName(path));
  return false;
}

}  // namespace

bool MatchesAnyMaskOf(const CompiledMasks& masks, std::string_view name) { return AnyMaskFits<false>(masks, name); }

bool BaseNameMatchesAnyMask(std::string_view path) { return BaseNameFits<false>(path); }

bool Utf8BaseNameMatchesAnyMask(std::string_view path) { return BaseNameFits<true>(path); }
