// MatchMask on an arbitrary mask and name: the input is the mask, a zero
// byte, then the name; each is an exact-size copy. Besides memory faults and
// time-outs it compares every answer with the matcher's rule worked out as
// a table, and checks that a lone '*' matches every name.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "select/mask.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Letters in either case are the same letter; no other byte is folded.
bool Fits(char maskChar, char nameChar) {
  return Upper(nameChar) == Upper(maskChar) || maskChar == '?' ||
         (maskChar == '#' && nameChar >= '0' && nameChar <= '9');
}

// The rule, as a table of "mask from i matches name from j", filled from the
// ends: a final '*' takes any rest; any other '*' takes a run of the name
// and is followed by one character matched as an ordinary one ('?' and '#'
// keep their meaning, a second '*' is a plain star); every other character
// matches one of the name.
bool MatchByTable(std::string_view mask, std::string_view name) {
  const size_t m = mask.size();
  const size_t n = name.size();
  std::vector<char> table((m + 2) * (n + 2), 0);
  auto at = [&](size_t i, size_t j) -> char& { return table[i * (n + 2) + j]; };
  at(m, n) = 1;
  for (size_t i = m; i-- > 0;) {
    if (mask[i] == '*' && i + 1 == m) {
      for (size_t j = 0; j <= n; ++j) at(i, j) = 1;
    } else if (mask[i] == '*') {
      char later = 0;  // some k >= j where the following character fits and the rest matches
      for (size_t j = n + 1; j-- > 0;) {
        if (j < n && Fits(mask[i + 1], name[j]) && at(i + 2, j + 1)) later = 1;
        at(i, j) = later;
      }
    } else {
      for (size_t j = 0; j < n; ++j) at(i, j) = Fits(mask[i], name[j]) && at(i + 1, j + 1);
    }
  }
  return at(0, 0) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t maskSize = zero == nullptr ? size : static_cast<size_t>(zero - data);
  const size_t nameStart = zero == nullptr ? size : maskSize + 1;
  // The program's masks and names hold at most 255 characters.
  if (maskSize > 255 || size - nameStart > 255) return 0;
  const ExactBytes mask(data, maskSize);
  const ExactBytes name(data + nameStart, size - nameStart);

  // Each side is tried as the mask; an empty one is never a mask.
  if (mask.size > 0 && MatchMask(mask.text(), name.text()) != MatchByTable(mask.text(), name.text())) std::abort();
  if (name.size > 0 && MatchMask(name.text(), mask.text()) != MatchByTable(name.text(), mask.text())) std::abort();
  if (!MatchMask("*", name.text())) std::abort();
  return 0;
}
