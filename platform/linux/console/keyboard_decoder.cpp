#include "platform/linux/console/keyboard_decoder.h"

#include <optional>

#include "platform/linux/console/cp437.h"
#include "platform/linux/console/utf8.h"
#include "run/ascii.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
// Longer than any key a terminal sends; a run this long without its final
// byte is noise and is dropped as one unknown key.
constexpr int kLongestSequence = 24;

DecodedKey CharacterKey(int consumed, uint8_t code) { return {consumed, 1, {code, 0}}; }
DecodedKey ScanKey(int consumed, uint8_t scan) { return {consumed, 2, {0, scan}}; }
DecodedKey UnknownKey(int consumed) { return ScanKey(consumed, 0); }
DecodedKey NeedMore() { return {}; }

// The "CSI n ~" keys of xterm, the Linux console and rxvt.
std::optional<uint8_t> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7: return ScanHome;
    case 2: return ScanInsert;
    case 3: return ScanDelete;
    case 4:
    case 8: return ScanEnd;
    case 5: return ScanPageUp;
    case 6: return ScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<uint8_t>(ScanF1 + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<uint8_t>(ScanF1 + 5 + number - 17);
    case 23: return ScanF11;
    case 24: return ScanF12;
    default: return std::nullopt;
  }
}

// The final letters shared by CSI and SS3 (modifier parameters are ignored:
// Ctrl-Up is Up).
std::optional<uint8_t> LetterKey(uint8_t final) {
  switch (final) {
    case 'A': return ScanUp;
    case 'B': return ScanDown;
    case 'C': return ScanRight;
    case 'D': return ScanLeft;
    case 'H': return ScanHome;
    case 'F': return ScanEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return static_cast<uint8_t>(ScanF1 + final - 'P');
    default: return std::nullopt;
  }
}

DecodedKey Known(int consumed, std::optional<uint8_t> scan) {
  return scan ? ScanKey(consumed, *scan) : UnknownKey(consumed);
}

// A sequence that ran out of bytes: wait, unless nothing more will come or
// it is already longer than any key.
DecodedKey CutShort(std::span<const uint8_t> bytes, bool inputComplete) {
  if (inputComplete || bytes.size() >= static_cast<size_t>(kLongestSequence)) {
    return UnknownKey(static_cast<int>(bytes.size()));
  }
  return NeedMore();
}

// ESC [ parameters intermediates final. The Linux console sends F1 to F5 as
// ESC [ [ A to ESC [ [ E.
DecodedKey DecodeCsi(std::span<const uint8_t> bytes, bool inputComplete) {
  const int count = static_cast<int>(bytes.size());
  int i = 2;
  if (i < count && bytes[i] == '[') {
    if (count < 4) return CutShort(bytes, inputComplete);
    const uint8_t final = bytes[3];
    if (final >= 'A' && final <= 'E') return ScanKey(4, static_cast<uint8_t>(ScanF1 + final - 'A'));
    return UnknownKey(final >= 0x20 && final < 0x7F ? 4 : 3);
  }
  int firstNumber = 0;
  bool inFirstNumber = true;
  bool privateMarker = false;
  for (; i < count && bytes[i] >= 0x30 && bytes[i] <= 0x3F; ++i) {
    const uint8_t b = bytes[i];
    if (IsDigit(static_cast<char>(b))) {
      if (inFirstNumber && firstNumber < 1000) firstNumber = firstNumber * 10 + (b - '0');
    } else if (b == ';') {
      inFirstNumber = false;
    } else {
      privateMarker = true;  // < = > ? : a report, never a key
    }
  }
  bool intermediate = false;
  for (; i < count && bytes[i] >= 0x20 && bytes[i] <= 0x2F; ++i) intermediate = true;
  if (i >= count) return CutShort(bytes, inputComplete);
  const uint8_t final = bytes[i];
  // A byte that cannot end a sequence ends it before itself; it is a key of its own.
  if (final < 0x40 || final > 0x7E) return UnknownKey(i);
  const int consumed = i + 1;
  if (privateMarker || intermediate) return UnknownKey(consumed);
  if (final == '~') return Known(consumed, TildeKey(firstNumber));
  if (final == 'Z') return ScanKey(consumed, ScanShiftTab);
  return Known(consumed, LetterKey(final));
}

// ESC O final, with the modifier digits some xterms put before the final.
DecodedKey DecodeSs3(std::span<const uint8_t> bytes, bool inputComplete) {
  const int count = static_cast<int>(bytes.size());
  int i = 2;
  while (i < count && (IsDigit(static_cast<char>(bytes[i])) || bytes[i] == ';')) ++i;
  if (i >= count) return CutShort(bytes, inputComplete);
  const uint8_t final = bytes[i];
  if (final < 0x40 || final > 0x7E) return UnknownKey(i);
  return Known(i + 1, LetterKey(final));
}

// A UTF-8 character typed on the terminal is the code page 437 code with
// that glyph. A byte that does not start a complete character is taken as
// it stands (a terminal in an 8-bit character set).
DecodedKey DecodeUtf8(std::span<const uint8_t> bytes, bool inputComplete) {
  const DecodedKey raw = CharacterKey(1, bytes[0]);
  const Utf8Character typed = DecodeUtf8Character(bytes);
  if (typed.status == Utf8Character::Cut) return inputComplete ? raw : NeedMore();
  if (typed.status == Utf8Character::Invalid) return raw;
  const std::optional<uint8_t> code = Cp437FromUnicode(typed.codePoint);
  return code ? CharacterKey(typed.length, *code) : UnknownKey(typed.length);
}

}  // namespace

DecodedKey DecodeKey(std::span<const uint8_t> bytes, bool inputComplete) {
  if (bytes.empty()) return NeedMore();
  const uint8_t first = bytes[0];
  if (first == 0x7F) return CharacterKey(1, 8);  // the terminal's Backspace
  if (first >= 0x80) return DecodeUtf8(bytes, inputComplete);
  if (first != kEsc) return CharacterKey(1, first);
  if (bytes.size() == 1) return inputComplete ? CharacterKey(1, kEsc) : NeedMore();
  if (bytes[1] == '[') return DecodeCsi(bytes, inputComplete);
  if (bytes[1] == 'O') return DecodeSs3(bytes, inputComplete);
  // Esc followed by anything else (typed ahead while the program was busy)
  // is the Esc key; what follows is the next key.
  return CharacterKey(1, kEsc);
}
