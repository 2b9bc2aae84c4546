// Terminal input bytes to PC key codes.
#include "platform/linux/console/keyboard_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The span borrows the string's storage. A temporary argument lives to the end of the full
// expression, long enough for DecodeKey(Bytes("..."), ...), but a span kept in a variable needs a
// named string behind it.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Every key in the input, decoded one after the other as the console does
// when the whole input is there (nothing more is coming).
std::vector<int> CodesOf(const std::string& input) {
  std::vector<int> codes;
  // Views the caller's string, which outlives this loop; each round cuts the decoded key off the
  // front.
  std::span<const uint8_t> rest = Bytes(input);
  while (!rest.empty()) {
    const DecodedKey key = DecodeKey(rest, true);
    // The expectation only records a failure, so the break below is what ends the loop. Without it
    // a count of 0 would repeat forever, and a negative one would turn into a huge offset in the
    // cast to size_t.
    EXPECT_GT(key.consumed, 0) << "no progress on complete input";
    if (key.consumed <= 0) break;
    // Keys are flattened into one list: {0, 0x48} is one key of two codes, {27, 'q'} two keys of
    // one code each.
    for (int i = 0; i < key.codeCount; ++i) codes.push_back(key.codes[i]);
    rest = rest.subspan(static_cast<size_t>(key.consumed));
  }
  return codes;
}

// A literal given for bytes ends at its first NUL. A \x escape also takes in every hex digit after
// it, so a letter A to F or a digit can't directly follow one.
struct SequenceCase {
  const char* name;
  std::string bytes;
  std::vector<int> codes;
};

TEST(KeyboardDecoder, SequencesOfXtermAndTheLinuxConsole) {
  // The UTF-8 rows go through the character to its code page glyph: C3 A9 is U+00E9, expected as
  // 0x82, and E2 89 A1 is U+2261, expected as 0xF0. E0 80 AF would spell U+002F in three bytes and
  // ED A0 80 would give U+D800; neither is valid UTF-8, so their bytes come out one by one.
  const std::vector<SequenceCase> cases = {
      {"space", " ", {32}},
      {"letter", "a", {'a'}},
      {"ctrl-c", "\x03", {3}},
      {"ctrl-s", "\x13", {19}},
      {"enter", "\r", {13}},
      {"tab", "\t", {9}},
      {"backspace (DEL)", "\x7f", {8}},
      {"up CSI", "\x1b[A", {0, 0x48}},
      {"down CSI", "\x1b[B", {0, 0x50}},
      {"right CSI", "\x1b[C", {0, 0x4D}},
      {"left CSI", "\x1b[D", {0, 0x4B}},
      {"up SS3", "\x1bOA", {0, 0x48}},
      {"left SS3", "\x1bOD", {0, 0x4B}},
      {"home CSI H", "\x1b[H", {0, 0x47}},
      {"end CSI F", "\x1b[F", {0, 0x4F}},
      {"home SS3", "\x1bOH", {0, 0x47}},
      {"end SS3", "\x1bOF", {0, 0x4F}},
      {"home 1~", "\x1b[1~", {0, 0x47}},
      {"insert", "\x1b[2~", {0, 0x52}},
      {"delete", "\x1b[3~", {0, 0x53}},
      {"end 4~", "\x1b[4~", {0, 0x4F}},
      {"page up", "\x1b[5~", {0, 0x49}},
      {"page down", "\x1b[6~", {0, 0x51}},
      {"home rxvt 7~", "\x1b[7~", {0, 0x47}},
      {"end rxvt 8~", "\x1b[8~", {0, 0x4F}},
      {"F1 SS3", "\x1bOP", {0, 0x3B}},
      {"F2 SS3", "\x1bOQ", {0, 0x3C}},
      {"F3 SS3", "\x1bOR", {0, 0x3D}},
      {"F4 SS3", "\x1bOS", {0, 0x3E}},
      {"F1 11~", "\x1b[11~", {0, 0x3B}},
      {"F4 14~", "\x1b[14~", {0, 0x3E}},
      {"F5", "\x1b[15~", {0, 0x3F}},
      {"F6", "\x1b[17~", {0, 0x40}},
      {"F10", "\x1b[21~", {0, 0x44}},
      {"F11", "\x1b[23~", {0, 0x85}},
      {"F12", "\x1b[24~", {0, 0x86}},
      {"F1 linux console", "\x1b[[A", {0, 0x3B}},
      {"F5 linux console", "\x1b[[E", {0, 0x3F}},
      {"ctrl-up (modifier ignored)", "\x1b[1;5A", {0, 0x48}},
      {"shift-F1 xterm 1;2P", "\x1b[1;2P", {0, 0x3B}},
      {"ctrl-delete 3;5~", "\x1b[3;5~", {0, 0x53}},
      {"old xterm SS3 modifier", "\x1bO5P", {0, 0x3B}},
      {"shift-tab", "\x1b[Z", {0, 0x0F}},
      {"UTF-8 e-acute is code 0x82", "\xc3\xa9", {0x82}},
      {"UTF-8 three-byte glyph is code 0xF0", "\xe2\x89\xa1", {0xF0}},
      {"UTF-8 smiley is no key (glyphs of controls are not typed)", "\xe2\x98\xba", {0, 0}},
      {"UTF-8 without a code page glyph", "\xe2\x82\xac", {0, 0}},
      {"latin-1 byte stands as it is", "\xe9", {0xE9}},
      {"UTF-8 four-byte character is no key", "\xf0\x9f\x98\x80", {0, 0}},
      {"an overlong form is no character: each byte stands", "\xe0\x80\xaf", {0xE0, 0x80, 0xAF}},
      {"a surrogate is no character: each byte stands", "\xed\xa0\x80", {0xED, 0xA0, 0x80}},
  };
  for (const SequenceCase& c : cases) EXPECT_EQ(CodesOf(c.bytes), c.codes) << c.name;
}

TEST(KeyboardDecoder, LoneEscapeWaitsThenIsEscape) {
  // A count of 0 asks for more input: while more may come, this byte can still be the start of a
  // sequence.
  EXPECT_EQ(DecodeKey(Bytes("\x1b"), false).consumed, 0);
  const DecodedKey key = DecodeKey(Bytes("\x1b"), true);
  EXPECT_EQ(key.consumed, 1);
  ASSERT_EQ(key.codeCount, 1);
  EXPECT_EQ(key.codes[0], 27);
}

TEST(KeyboardDecoder, EscapeTypedAheadOfOtherKeysStaysEscape) {
  EXPECT_EQ(CodesOf("\x1bq"), (std::vector<int>{27, 'q'}));
  EXPECT_EQ(CodesOf("\x1b\x1b"), (std::vector<int>{27, 27}));
  // The first Esc is a key of its own; the other three bytes are still read together as cursor up.
  EXPECT_EQ(CodesOf("\x1b\x1b[A"), (std::vector<int>{27, 0, 0x48}));
  // Esc then Space: the abort key must not turn into something else.
  EXPECT_EQ(CodesOf("\x1b "), (std::vector<int>{27, 32}));
}

TEST(KeyboardDecoder, UnknownSequencesAreConsumedWhole) {
  // The pair {0, 0} stands for one unknown key. In the first row five bytes give that single pair
  // and 'x' follows as itself; a sequence given up too early would show its remaining bytes as
  // typed keys.
  const std::vector<SequenceCase> cases = {
      {"unknown tilde number", "\x1b[99~x", {0, 0, 'x'}},
      {"shifted F-key 25~", "\x1b[25~", {0, 0}},
      {"unknown CSI final", "\x1b[5y", {0, 0}},
      {"private report", "\x1b[?1;2c", {0, 0}},
      {"with intermediate", "\x1b[1 q", {0, 0}},
      {"keypad SS3", "\x1bOj", {0, 0}},
      {"linux console bracket unknown", "\x1b[[Z", {0, 0}},
      // A control inside a sequence ends it; the control is a key of its own.
      {"cut by a control", "\x1b[1\x03", {0, 0, 3}},
      {"cut SS3 by a control", "\x1bO\x03", {0, 0, 3}},
      // Input that ended inside a sequence: what came is one unknown key.
      {"cut CSI at the end", "\x1b[1;5", {0, 0}},
      {"CSI introducer only", "\x1b[", {0, 0}},
      {"SS3 introducer only", "\x1bO", {0, 0}},
  };
  for (const SequenceCase& c : cases) EXPECT_EQ(CodesOf(c.bytes), c.codes) << c.name;
}

TEST(KeyboardDecoder, SplitReadsWaitForTheRestOfASequence) {
  // Every proper prefix of a sequence, while more may come, asks for more.
  for (const std::string whole : {"\x1b[A", "\x1bOP", "\x1b[24~", "\x1b[[B", "\x1b[1;5A", "\xc3\xa9"}) {
    for (size_t n = 1; n < whole.size(); ++n) {
      // The message leaves out the first byte, so a terminal showing a failure does not act on the
      // Esc.
      EXPECT_EQ(DecodeKey(Bytes(whole.substr(0, n)), false).consumed, 0) << whole.substr(1) << " cut at " << n;
    }
    // Still told that more may come: a finished sequence has to be returned at once, not held back
    // for another byte.
    const DecodedKey key = DecodeKey(Bytes(whole), false);
    EXPECT_EQ(key.consumed, static_cast<int>(whole.size())) << whole.substr(1);
  }
  // A key after a complete sequence is left for the next call.
  const DecodedKey key = DecodeKey(Bytes("\x1b[Bz"), false);
  // Three of the four bytes are taken; 'z' stays in the input.
  EXPECT_EQ(key.consumed, 3);
  EXPECT_EQ(key.codes[1], 0x50);
}

TEST(KeyboardDecoder, EndlessSequenceIsDroppedAtItsLengthLimit) {
  // 42 bytes of introducer and digits with no final byte. Answering 0 for ever would block all
  // later keys, so some of it must be consumed even while more may come. The exact limit is not
  // pinned down here.
  const std::string noise = "\x1b[" + std::string(40, '1');
  const DecodedKey key = DecodeKey(Bytes(noise), false);
  EXPECT_GT(key.consumed, 0);
  EXPECT_EQ(key.codeCount, 2);
  EXPECT_EQ(key.codes[1], 0);
}

TEST(KeyboardDecoder, EveryByteStringMakesProgressWhenComplete) {
  // A cheap stand-in for the fuzzer: all strings of up to three bytes out of
  // the bytes that matter to the decoder.
  const uint8_t alphabet[] = {0x1b, '[', 'O', '1', ';', '~', 'A', 'P', 0x03, 0xc3, 0xa9, 0x80, 0xff, '?', ' '};
  // The index n, one past the alphabet, means "no byte" in the two inner loops, which adds the
  // shorter strings. With 15 bytes that makes 15 * 16 * 16 = 3840 rounds, the one-byte strings
  // being repeated.
  const size_t n = sizeof alphabet;
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b <= n; ++b)
      for (size_t c = 0; c <= n; ++c) {
        std::vector<uint8_t> input = {alphabet[a]};
        if (b < n) input.push_back(alphabet[b]);
        if (b < n && c < n) input.push_back(alphabet[c]);
        const DecodedKey key = DecodeKey(input, true);
        ASSERT_GT(key.consumed, 0);
        // A larger count would put the subspan in CodesOf past the end of the input.
        ASSERT_LE(key.consumed, static_cast<int>(input.size()));
        ASSERT_TRUE(key.codeCount == 1 || key.codeCount == 2);
        if (key.codeCount == 2) {
          ASSERT_EQ(key.codes[0], 0);
        }
      }
}

}  // namespace
