#include "platform/console.h"
#include "platform/process.h"
#include "run/exit_codes.h"

namespace {

constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kCtrlS = 19;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kSpace = 32;

// Three signs 0xF0 around the spaced-out word, then the prompt.
constexpr std::string_view kPauseText = "\xF0\xF0\xF0 P a u s e \xF0\xF0\xF0   Press a key to continue";
static_assert(kPauseText.size() == 43);

}  // namespace

void PollKeyboard() {
  if (!KeyWaiting()) return;
  uint8_t code = ReadKeyCode();
  // Code 0 is the first half of a key without a character code; its scan
  // code, already waiting, ends the pause at once.
  if (code == 0 || code == kCtrlS || code == kSpace) {
    // Over a progress line, whose carriage return left the cursor at its
    // start: what it showed beyond the pause text goes first.
    ClearToEndOfLine();
    Write(ScreenChannel, kPauseText);
    code = ReadKeyCode();
    CarriageReturn(ScreenChannel);
    ClearToEndOfLine();
  }
  if (code == kCtrlC || code == kEscape) StopProcess(ExitDone);
}
