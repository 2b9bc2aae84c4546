// MatchMask on an arbitrary mask and name: the input is the mask, a zero
// byte, then the name; each is an exact-size copy. Besides memory faults it
// checks two properties that hold for every mask: a mask without wildcards
// matches exactly itself (the program never forms an empty mask), and a lone '*' matches every name.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "select/mask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t maskSize = zero == nullptr ? size : static_cast<size_t>(zero - data);
  const size_t nameStart = zero == nullptr ? size : maskSize + 1;
  // The program's masks and names hold at most 255 characters.
  if (maskSize > 255 || size - nameStart > 255) return 0;
  const ExactBytes mask(data, maskSize);
  const ExactBytes name(data + nameStart, size - nameStart);

  const bool matched = MatchMask(mask.text(), name.text());
  if (!mask.text().empty() && mask.text().find_first_of("*?#") == std::string_view::npos && matched != (mask.text() == name.text())) {
    std::abort();
  }
  if (!MatchMask("*", name.text())) std::abort();
  MatchMask(name.text(), mask.text());
  return 0;
}
