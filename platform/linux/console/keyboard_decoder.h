#pragma once
// Terminal input bytes to the key codes of a PC keyboard. A key with a
// character gives that code; a function, cursor or editing key, which a
// terminal sends as an escape sequence, gives 0 and then its scan code.
// Pure: bytes in, codes out, so it can be tested and fuzzed on its own.

#include <cstdint>
#include <span>

// Scan codes of the keys without a character code.
enum ScanCode : uint8_t {
  ScanShiftTab = 0x0F,
  ScanF1 = 0x3B,  // F1 to F10 are 0x3B to 0x44
  ScanF10 = 0x44,
  ScanHome = 0x47,
  ScanUp = 0x48,
  ScanPageUp = 0x49,
  ScanLeft = 0x4B,
  ScanRight = 0x4D,
  ScanEnd = 0x4F,
  ScanDown = 0x50,
  ScanPageDown = 0x51,
  ScanInsert = 0x52,
  ScanDelete = 0x53,
  ScanF11 = 0x85,
  ScanF12 = 0x86,
};

struct DecodedKey {
  int consumed = 0;   // bytes taken from the front; 0: wait for more bytes
  int codeCount = 0;  // 1 for a character code, 2 for 0 and a scan code
  uint8_t codes[2] = {};
};

// Decodes the first key of bytes. While more bytes may still come
// (inputComplete clear), the beginning of an escape sequence, a lone Esc
// included, gives consumed 0. Once nothing more comes in time, a lone Esc
// is the Esc key and a cut sequence is unknown. An unknown sequence is
// consumed whole and gives 0 and 0.
DecodedKey DecodeKey(std::span<const uint8_t> bytes, bool inputComplete);
