#include "platform/linux/drives/environment_settings.h"

#include <array>
#include <cstdlib>

#include "platform/linux/drives/drive_table.h"
#include "run/ascii.h"

namespace {

// What a value holds wrong: the part of it to name and what that part
// breaks ("is not dos or all"); nothing found for a value that is read.
struct ValueFault {
  bool Found = false;
  std::string Part;
  std::string Breaks;
};
using ValueTest = ValueFault (*)(std::string_view value);

struct SettingRow {
  EnvironmentSetting Setting;
  const char* Name;
  std::array<std::string_view, 2> Words;  // the documented words; none where Test reads the value
  std::string_view Takes;                 // what the refusal names for a setting of words
  ValueTest Test;
};

// The drive table's pairs; what the pairs name is told at the start of the
// drives (a file that holds no image, a directory that cannot be entered).
ValueFault DrivesFault(std::string_view value) {
  const DrivePairs read = ParseDrivePairs(value);
  if (!read.bad) return {};
  return {true, std::string(*read.bad), BadPairText(read)};
}

// A catalog file, or several separated by ':' ("a.db:b.db"): paths that
// are not empty (what they hold is told when the drives start).
ValueFault CatalogFault(std::string_view value) {
  if (value.empty()) return {true, std::string(value), "is not a catalog file"};
  if (value.front() == ':' || value.back() == ':' || value.find("::") != std::string_view::npos)
    return {true, std::string(value), "holds an empty name beside a ':'"};
  return {};
}

constexpr SettingRow Settings[] = {
    {EnvironmentSetting::Drives, "TROVEX_DRIVES", {}, {}, DrivesFault},
    {EnvironmentSetting::Kinds, "TROVEX_KINDS", {"dos", "all"}, "dos or all", nullptr},
    {EnvironmentSetting::Images, "TROVEX_IMAGES", {"enter"}, "enter", nullptr},
    {EnvironmentSetting::Nested, "TROVEX_NESTED", {"enter"}, "enter", nullptr},
    {EnvironmentSetting::ReadAhead, "TROVEX_READ_AHEAD", {"never", "always"}, "never or always", nullptr},
    {EnvironmentSetting::Catalog, "TROVEX_CATALOG", {}, {}, CatalogFault},
};

bool SameWord(std::string_view value, std::string_view word) {
  if (value.size() != word.size()) return false;
  for (size_t i = 0; i < value.size(); ++i)
    if (LowerAscii(value[i]) != word[i]) return false;
  return true;
}

const SettingRow& RowOf(EnvironmentSetting setting) {
  for (const SettingRow& row : Settings)
    if (row.Setting == setting) return row;
  return Settings[0];
}

std::string_view WordOf(const SettingRow& row, std::string_view value) {
  for (std::string_view word : row.Words)
    if (!word.empty() && SameWord(value, word)) return word;
  return {};
}

}  // namespace

std::string_view SettingWord(EnvironmentSetting setting) {
  const SettingRow& row = RowOf(setting);
  const char* value = std::getenv(row.Name);
  return value == nullptr ? std::string_view() : WordOf(row, value);
}

std::string RefusedSetting() {
  for (const SettingRow& row : Settings) {
    const char* given = std::getenv(row.Name);
    if (given == nullptr) continue;
    const std::string_view value = given;
    ValueFault fault;
    if (row.Test != nullptr) {
      fault = row.Test(value);
    } else if (WordOf(row, value).empty()) {
      fault = {true, std::string(value), "is not " + std::string(row.Takes)};
    }
    if (fault.Found) return std::string("tx: ") + row.Name + ": \"" + fault.Part + "\" " + fault.Breaks;
  }
  return {};
}
