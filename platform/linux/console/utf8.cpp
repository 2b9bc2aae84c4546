#include "platform/linux/console/utf8.h"

#include <iterator>

namespace {

struct Range {
  uint32_t first;
  uint32_t last;
};

// The bytes that may follow a lead byte as its first continuation; the
// narrow ones keep out the overlong forms, the surrogates and what lies
// beyond U+10FFFF.
Range SecondByteRange(uint8_t lead) {
  if (lead == 0xE0) return {0xA0, 0xBF};
  if (lead == 0xED) return {0x80, 0x9F};
  if (lead == 0xF0) return {0x90, 0xBF};
  if (lead == 0xF4) return {0x80, 0x8F};
  return {0x80, 0xBF};
}

// The combining marks of the scripts a file name is likely to use.
constexpr Range kCombining[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

// East Asian wide and full-width characters, as terminals show them.
constexpr Range kWide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

bool InRanges(uint32_t codePoint, std::span<const Range> ranges) {
  for (const Range& range : ranges) {
    if (codePoint >= range.first && codePoint <= range.last) return true;
  }
  return false;
}

}  // namespace

Utf8Character DecodeUtf8Character(std::span<const uint8_t> bytes) {
  Utf8Character result;
  if (bytes.empty()) return result;
  const uint8_t lead = bytes[0];
  if (lead < 0x80) return {Utf8Character::Complete, 1, lead};
  if (lead >= 0xC2 && lead <= 0xDF) {
    result.length = 2;
    result.codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    result.length = 3;
    result.codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    result.length = 4;
    result.codePoint = lead & 0x07u;
  } else {
    return {};
  }
  for (int i = 1; i < result.length; ++i) {
    if (static_cast<size_t>(i) >= bytes.size()) return {Utf8Character::Cut, 0, 0};
    const Range allowed = i == 1 ? SecondByteRange(lead) : Range{0x80, 0xBF};
    if (bytes[i] < allowed.first || bytes[i] > allowed.last) return {};
    result.codePoint = (result.codePoint << 6) | (bytes[i] & 0x3Fu);
  }
  result.status = Utf8Character::Complete;
  return result;
}

int ScreenColumns(uint32_t codePoint) {
  if (InRanges(codePoint, kCombining)) return 0;
  return InRanges(codePoint, kWide) ? 2 : 1;
}
