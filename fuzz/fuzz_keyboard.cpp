// The keyboard decoder on arbitrary byte sequences, decoded key by key as
// the keyboard reads them. Checks what the reader relies on: once no more
// input comes every call takes at least one byte (else the reader would
// spin), no call takes more than it was given, a key gives one or two codes,
// and a key decided while more input might come is the same key once none
// does.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_support.h"
#include "platform/linux/console/keyboard_decoder.h"

namespace {

void CheckShape(const DecodedKey& key, size_t given, bool complete) {
  if (key.consumed < 0 || static_cast<size_t>(key.consumed) > given) std::abort();
  if (complete && key.consumed == 0 && given > 0) std::abort();
  if (key.consumed > 0 && key.codeCount != 1 && key.codeCount != 2) std::abort();
  if (key.codeCount == 2 && key.codes[0] != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ExactBytes input(data, size);
  size_t at = 0;
  while (at < size) {
    const std::span<const uint8_t> rest(input.bytes.get() + at, size - at);
    const DecodedKey waiting = DecodeKey(rest, false);
    CheckShape(waiting, rest.size(), false);
    const DecodedKey done = DecodeKey(rest, true);
    CheckShape(done, rest.size(), true);
    if (waiting.consumed > 0 && (waiting.consumed != done.consumed || waiting.codeCount != done.codeCount ||
                                 waiting.codes[0] != done.codes[0] || waiting.codes[1] != done.codes[1])) {
      std::abort();
    }
    at += static_cast<size_t>(done.consumed);
  }
  return 0;
}
