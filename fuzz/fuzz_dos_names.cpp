// The host layer's DOS-name mapping on arbitrary host names: the input split
// at zero bytes and slashes (which no host name holds) into the names of one
// directory. Checks that every name gets a valid 8.3 name or none, that no
// two names get the same, that a name which is already a free 8.3 name in
// capitals keeps it, and that the order of the input does not matter. Each
// name also goes through the pattern and path-component helpers.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/linux/base/dos_names.h"
#include "run/ascii.h"

namespace {

constexpr size_t MaxNames = 300;

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ::UpperAscii(c);
  return out;
}

std::map<std::string, std::string> Mapping(const std::vector<std::string>& names) {
  const std::vector<Text<12>> dos = DosNamesOf(names);
  if (dos.size() != names.size()) std::abort();
  std::map<std::string, std::string> mapping;
  for (size_t i = 0; i < names.size(); ++i) mapping[names[i]] = std::string(dos[i].view());
  return mapping;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::set<std::string> unique;
  std::string name;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0 || data[i] == '/') {
      if (!name.empty() && name != "." && name != "..") unique.insert(name);
      name.clear();
    } else {
      name.push_back(static_cast<char>(data[i]));
    }
    if (unique.size() == MaxNames) break;
  }
  std::vector<std::string> names(unique.begin(), unique.end());
  std::reverse(names.begin(), names.end());  // not in the order the mapping sorts them
  const std::map<std::string, std::string> mapping = Mapping(names);

  std::set<std::string> taken;
  for (const auto& [host, dos] : mapping) {
    if (dos.empty()) continue;
    if (!IsShortName(dos) || UpperAscii(dos) != dos) std::abort();
    if (!taken.insert(dos).second) std::abort();
    if (IsShortName(host) && UpperAscii(host) == host && dos != host) std::abort();
  }
  std::vector<std::string> shuffled(names);
  std::rotate(shuffled.begin(), shuffled.begin() + static_cast<std::ptrdiff_t>(shuffled.size() / 2), shuffled.end());
  if (Mapping(shuffled) != mapping) std::abort();

  for (const std::string& host : names) {
    const ExactBytes exact(reinterpret_cast<const uint8_t*>(host.data()), host.size());
    const Text<12> component = ShortComponent(exact.text());
    const std::optional<PatternFields> pattern = ParsePattern(exact.text());
    if (pattern) {
      for (const auto& [other, dos] : mapping) {
        if (!dos.empty()) MatchesPattern(*pattern, dos);
      }
      MatchesPattern(*pattern, component.view());
    }
  }
  return 0;
}
