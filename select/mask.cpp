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

// With a single wildcard in front, the rest of the mask fits the name's last
// characters one for one, or the name does not match.
bool EndingFits(std::string_view ending, std::string_view name) {
  if (name.size() < ending.size()) return false;
  const char* tail = name.data() + (name.size() - ending.size());
  for (size_t k = 0; k < ending.size(); ++k)
    if (!Fits(ending[k], tail[k])) return false;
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
bool MatchMask(std::string_view mask, std::string_view name) {
  // The commonest masks, a '*' and an ending ("*.DOC"), are the test of
  // that ending.
  if (IsStarAndEnding(mask)) return EndingFits(mask.substr(1), name);
  const size_t m = mask.size();
  size_t i = 0;
  size_t j = 0;
  bool ordinary = false;  // mask[i] follows a wildcard
  size_t lastStar = std::string_view::npos;
  size_t starResume = 0;  // where the last wildcard's run ends for now
  while (j < name.size()) {
    if (i < m && (mask[i] != '*' || ordinary) && Fits(mask[i], name[j])) {
      ++i;
      ++j;
      ordinary = false;
    } else if (i < m && mask[i] == '*' && !ordinary) {
      lastStar = i;
      starResume = j;
      ++i;
      ordinary = true;
    } else if (lastStar != std::string_view::npos) {
      i = lastStar + 1;
      ordinary = true;
      j = ++starResume;
    } else {
      return false;
    }
  }
  // The name is used up: what is left of the mask may be one wildcard.
  if (i < m && mask[i] == '*' && !ordinary) ++i;
  return i == m;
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
[[gnu::noinline]] bool MatchesOtherMasks(const CompiledMasks& masks, std::string_view whole) {
  char working[255];  // left uninitialised: only the copied part is read
  std::string_view tested = whole;
  if (TakesDot(whole)) {
    std::memcpy(working, whole.data(), whole.size());
    working[whole.size()] = '.';
    tested = std::string_view(working, whole.size() + 1);
  }
  for (size_t k = 0; k < masks.otherCount; ++k)
    if (MatchMask(masks.others[k].view(), tested)) return true;
  return false;
}

[[gnu::always_inline]] inline bool EndingOfFits(const CompiledMasks& masks, size_t k, std::string_view name) {
  const std::string_view ending = masks.endings[k].view();
  return masks.wild[k] ? EndingFits(ending, name) : PlainEndingFits(ending, name);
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

bool MatchesAnyMaskOf(const CompiledMasks& masks, std::string_view name) {
  if (masks.everyName) return true;
  // A name without extension ends in '.', so "*." selects it; a 255-character
  // name has no room for the '.' and stays as it is.
  const std::string_view whole = name.substr(0, 255);
  // The commonest masks first: only a name whose last characters they fit
  // is searched for a '.'. Any mask that fits selects the name, so the
  // order the masks are tried in does not change what is selected.
  for (size_t k = 0; k < masks.endingCount; ++k)
    if (EndingOfFits(masks, k, whole) && !TakesDot(whole)) return true;
  return masks.otherCount != 0 && MatchesOtherMasks(masks, whole);
}

bool BaseNameMatchesAnyMask(std::string_view path) {
  // The base name is the path's end, so an ending that the path's own last
  // characters do not fit fits no base name either: a mask of a '*' and
  // such an ending ("*.DOC") can reject the path before the base name is
  // looked for. Most entries of an archive match no mask, and are told so.
  const CompiledMasks& masks = CompiledMaskList;
  if (path.size() > 255 || masks.everyName || masks.otherCount != 0)  // a long path is tested cut to 255
    return MatchesAnyMaskOf(masks, BaseName(path));
  for (size_t k = 0; k < masks.endingCount; ++k)
    if (EndingOfFits(masks, k, path)) return MatchesAnyMaskOf(masks, BaseName(path));
  return false;
}
