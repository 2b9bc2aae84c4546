#include "select/mask.h"

#include <cstdint>

#include "app/settings.h"

namespace {

// The mask as a row of tokens: a '*' is a wildcard for any run, and the
// character right after a wildcard is always an ordinary character under the
// fit rule (a '*' there fits only a '*' in the name, so of a run of stars the
// first, third, fifth ... are wildcards); every other character is ordinary.
struct Token {
  bool star;
  char c;
};
constexpr int MostTokens = 256;  // a mask of up to 255 characters

bool Fits(char maskChar, char nameChar) {
  return nameChar == maskChar || maskChar == '?' ||
         (maskChar == '#' && nameChar >= '0' && nameChar <= '9');
}

}  // namespace

// The usual wildcard rule over those tokens. Only the last wildcard met is
// ever moved on: moving an earlier one to the right cannot let a later part
// fit. Each wildcard first takes the shortest run, so the work is at most
// the length of the name times the number of tokens, whatever the mask; a
// search that moved every earlier '*' again could take exponential time on
// a mask with many stars.
bool MatchMask(std::string_view mask, std::string_view name) {
  Token tokens[MostTokens];
  int count = 0;
  for (size_t i = 0; i < mask.size() && count < MostTokens;) {
    if (mask[i] == '*') {
      tokens[count++] = {true, '*'};
      if (i + 1 < mask.size() && count < MostTokens) tokens[count++] = {false, mask[i + 1]};
      i += 2;
    } else {
      tokens[count++] = {false, mask[i]};
      ++i;
    }
  }

  int t = 0;
  size_t j = 0;
  int lastStar = -1;       // the token of the last wildcard met
  size_t starResume = 0;   // the name position its run ends at for now
  while (j < name.size()) {
    if (t < count && !tokens[t].star && Fits(tokens[t].c, name[j])) {
      ++t;
      ++j;
    } else if (t < count && tokens[t].star) {
      lastStar = t;
      starResume = j;
      ++t;
    } else if (lastStar >= 0) {
      t = lastStar + 1;
      j = ++starResume;
    } else {
      return false;
    }
  }
  while (t < count && tokens[t].star) ++t;
  return t == count;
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
