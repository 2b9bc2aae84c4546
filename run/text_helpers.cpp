#include "run/text_helpers.h"

#include <algorithm>
#include <cstring>

#include "run/run_data.h"
#include "run/ascii.h"
#include "run/number_text.h"

namespace {

// Right-aligned in two characters, filled on the left with a blank.
Text<255> TwoWide(unsigned value) {
  const Text<24> digits = NumberText(value);
  Text<255> result;
  if (digits.length() < 2) result.append(' ');
  result.append(digits.view());
  return result;
}

// Filled on the left with a zero.
Text<255> TwoDigits(unsigned value) {
  Text<255> result;
  if (value < 10) result.append('0');
  result.append(NumberText(value).view());
  return result;
}

}  // namespace

Text<255> FitText(std::string_view text, int width) {
  if (width < 0) width = 0;
  if (width > 255) width = 255;
  Text<255> result(text.substr(0, static_cast<size_t>(width)));
  while (result.length() < width) result.append(' ');
  return result;
}

Text<255> FilesText(uint32_t count) {
  if (count == 1) return Text<255>("1 file");
  Text<255> text(NumberText(count).view());
  text.append(" files");
  return text;
}

Text<255> DateText(const DateTime& date) {
  // A damaged entry can carry a month of 13 to 15: it shows as the unknown
  // month of entry 0 rather than reading past the table.
  const int month = date.Month <= 12 ? date.Month : 0;
  Text<255> result(MonthNames[month].view());
  result.append(' ');
  result.append(TwoWide(date.Day).view());
  result.append(' ');
  result.append(TwoWide(date.Year % 100u).view());
  return result;
}

Text<255> TimeText(const DateTime& time) {
  Text<255> result = TwoDigits(time.Hour);
  result.append(':');
  result.append(TwoDigits(time.Min).view());
  return result;
}

Text<255> StripSlash(std::string_view path) {
  Text<255> result(path);
  // A lone backslash and a drive root keep theirs: it is significant there.
  if (result.length() >= 2 && result.last() == '\\' && result.at(result.length() - 1) != ':') {
    result.removeLast();
  }
  return result;
}

namespace {

// What follows the last c, by a block search rather than a test of every
// character (this runs once per archive entry).
std::string_view AfterLast(std::string_view path, char c) {
  if (path.empty()) return path;
  if (const void* last = memrchr(path.data(), c, path.size())) {
    path.remove_prefix(static_cast<size_t>(static_cast<const char*>(last) - path.data()) + 1);
  }
  return path;
}

}  // namespace

std::string_view AfterLastBackslash(std::string_view path) { return AfterLast(path, '\\'); }

// The last '\\', then a ':' only behind it: what follows the last of
// either. Names are short, so one look at each character from the end is
// quicker than two block searches (this runs once per archive entry).
std::string_view BaseName(std::string_view path) {
  for (size_t k = path.size(); k > 0; --k) {
    if (path[k - 1] == '\\' || path[k - 1] == ':') return path.substr(k);
  }
  return path;
}

bool HasControlByte(std::string_view text) { return std::any_of(text.begin(), text.end(), IsControlByte); }

void ControlBytesAsQuestionMarks(std::span<char> bytes) {
  std::replace_if(bytes.begin(), bytes.end(), IsControlByte, '?');
}
