#include "select/mask.h"

#include <cstdint>

#include "app/settings.h"

namespace {

bool Fits(char maskChar, char nameChar) {
  return nameChar == maskChar || maskChar == '?' ||
         (maskChar == '#' && nameChar >= '0' && nameChar <= '9');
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
  // The commonest mask, a '*' and an ending without wildcards ("*.DOC"),
  // is the test of that ending.
  if (mask.size() > 1 && mask[0] == '*' && mask.find_first_of("*?#", 1) == std::string_view::npos) {
    return name.ends_with(mask.substr(1));
  }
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
