#include "select/mask.h"

#include <cstdint>

#include "app/settings.h"

namespace {

// One '*' on the current path of a match: where it stands in the mask and
// the name position from which it resumes its search. Positions are 16-bit
// so that a '*' whose following character is the 255th of a name can still
// resume at 256.
struct StarEntry {
  uint16_t maskPos;
  uint16_t namePos;
};

// Every entry belongs to a different '*' and the next one stands at least
// two characters further on, so 128 entries serve any mask of up to 256
// characters: ten or more stars match by the same rule as nine. (A longer
// mask that would need a 129th entry gives no match rather than overrun.)
constexpr int StarStackSize = 128;

bool Fits(char maskChar, char nameChar) {
  return nameChar == maskChar || maskChar == '?' ||
         (maskChar == '#' && nameChar >= '0' && nameChar <= '9');
}

}  // namespace

bool MatchMask(std::string_view mask, std::string_view name) {
  const int m = static_cast<int>(mask.size());
  const int n = static_cast<int>(name.size());
  // 1-based access; 0 outside the text.
  auto maskAt = [&](int i) { return i >= 1 && i <= m ? mask[i - 1] : '\0'; };
  auto nameAt = [&](int j) { return j >= 1 && j <= n ? name[j - 1] : '\0'; };

  StarEntry stack[StarStackSize];
  int depth = 0;
  int i = 1;
  int j = 1;
  for (;;) {
    bool failed = false;
    if (maskAt(i) == '*') {
      if (i == m) return true;  // a final '*' takes whatever is left
      const char following = maskAt(i + 1);
      int k = j;
      while (k <= n && !Fits(following, nameAt(k))) ++k;
      if (k > n || depth == StarStackSize) {
        failed = true;
      } else {
        stack[depth++] = {static_cast<uint16_t>(i), static_cast<uint16_t>(k + 1)};
        i += 2;
        j = k + 1;
        if (j > n && i <= m) {
          if (i == m && maskAt(i) == '*') {
            i = m + 1;  // a final '*' matches the empty rest
          } else {
            failed = true;
          }
        }
      }
    } else if (j <= n && Fits(maskAt(i), nameAt(j))) {
      ++i;
      ++j;
    } else {
      failed = true;
    }

    if (!failed && i > m) {
      if (j > n) return true;
      failed = true;
    }
    if (failed) {
      if (depth == 0) return false;
      const StarEntry top = stack[--depth];
      i = top.maskPos;
      j = top.namePos;
      // The top '*' has no later position left; moving an earlier '*' to
      // the right cannot let a later part fit, so the match is given up.
      if (j > n) return false;
    }
  }
}

bool MatchesAnyMask(std::string_view name) {
  // A name without extension ends in '.', so "*." selects it; a 255-character
  // name has no room for the '.' and stays as it is.
  Text<255> working;
  std::string_view tested = name.substr(0, 255);
  if (tested.find('.') == std::string_view::npos) {
    working.assign(tested);
    working.append('.');
    tested = working.view();
  }
  for (int k = 1; k <= MaskCount; ++k) {
    if (MatchMask(MaskList[k], tested)) return true;
  }
  return false;
}
