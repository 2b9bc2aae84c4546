// Names in a DOS code page turned into UTF-8 by iconv, the system's
// converter; UTF-8 checked by the terminal's own decoder.

#include "platform/code_page.h"

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/process.h"
#include "run/exit_codes.h"
#include "run/text_helpers.h"

#include "platform/linux/console/utf8.h"

namespace {

bool IsAscii(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
  std::span<const uint8_t> rest(at, bytes.size());
  while (!rest.empty()) {
    const Utf8Character character = DecodeUtf8Character(rest);
    if (character.status != Utf8Character::Complete) return false;
    rest = rest.subspan(static_cast<size_t>(character.length));
  }
  return true;
}

namespace {

constexpr std::string_view DefaultCodePage = "437";
constexpr size_t LongestNumber = 5;

// The value of TROVEX_CODEPAGE: a code page's number.
bool IsCodePageNumber(std::string_view value) {
  if (value.empty() || value.size() > LongestNumber) return false;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The converter from the run's code page, opened at the first name; none
// for a value that names no code page iconv knows.
std::optional<iconv_t> Converter() {
  static const std::optional<iconv_t> converter = []() -> std::optional<iconv_t> {
    const char* value = std::getenv("TROVEX_CODEPAGE");
    const std::string_view number = value == nullptr ? DefaultCodePage : std::string_view(value);
    if (!IsCodePageNumber(number)) return std::nullopt;
    iconv_t opened = iconv_open("UTF-8", ("CP" + std::string(number)).c_str());
    // iconv_open tells its failure by the handle (iconv_t)-1.
    if (reinterpret_cast<intptr_t>(opened) == -1) return std::nullopt;
    return opened;
  }();
  return converter;
}

}  // namespace

std::optional<std::string> NameAsUtf8(std::string_view name, bool storedAsUtf8) {
  if (IsAscii(name)) return std::string(name);
  if (storedAsUtf8) return IsUtf8(name) ? std::optional<std::string>(name) : std::nullopt;
  const std::optional<iconv_t> opened = Converter();
  if (!opened) return std::nullopt;
  iconv_t converter = *opened;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string text(name.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(name.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast): iconv's interface
  size_t inLeft = name.size();
  char* out = text.data();
  size_t outLeft = text.size();
  if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
  if (iconv(converter, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
  text.resize(text.size() - outLeft);
  return text;
}

void RefuseUnknownCodePage() {
  const char* value = std::getenv("TROVEX_CODEPAGE");
  if (value == nullptr || Converter()) return;
  std::string line = std::string("tx: TROVEX_CODEPAGE: \"") + value +
                     "\" names no code page (a number iconv knows: 437, 850, 852, 866, 932, 1251, 1252, ...)";
  ControlBytesAsQuestionMarks(line);
  line += '\n';
  std::fputs(line.c_str(), stderr);
  StopProcess(ExitBadRequest);
}

bool CodePageIsNot437() {
  static const bool other = [] {
    const char* value = std::getenv("TROVEX_CODEPAGE");
    return value != nullptr && std::string_view(value) != DefaultCodePage && Converter();
  }();
  return other;
}
