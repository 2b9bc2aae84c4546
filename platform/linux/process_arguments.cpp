#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/linux/drives/environment_settings.h"
#include "platform/process.h"

namespace {

// Views into argv, which lives as long as the process.
std::string_view programName;
std::vector<std::string_view> pieces;

// DOS hands a program one command tail and splits it at blanks and control
// characters; an argument the shell passed with a blank in it is split
// there as well.
bool Separates(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

void SetArguments(int argc, char** argv) {
  pieces.clear();
  programName = argc > 0 && argv[0] != nullptr ? std::string_view(argv[0]) : std::string_view();
  for (int i = 1; i < argc; ++i) {
    const std::string_view whole(argv[i]);
    size_t at = 0;
    while (at < whole.size()) {
      while (at < whole.size() && Separates(whole[at])) ++at;
      size_t end = at;
      while (end < whole.size() && !Separates(whole[end])) ++end;
      if (end > at) pieces.push_back(whole.substr(at, end - at));
      at = end;
    }
  }
}

int ArgumentCount() { return static_cast<int>(pieces.size()); }

// Argument 0 is the program, as under DOS; beyond the last, an empty text.
std::string_view Argument(int index) {
  if (index == 0) return programName;
  if (index < 1 || index > ArgumentCount()) return {};
  return pieces[static_cast<size_t>(index - 1)];
}

bool DosKindsOnly() {
  static const bool dosOnly = [] { return SettingWord(EnvironmentSetting::Kinds) == "dos"; }();
  return dosOnly;
}

bool EnterNestedContainers() {
  static const bool enter = [] { return SettingWord(EnvironmentSetting::Nested) == "enter"; }();
  return enter;
}
