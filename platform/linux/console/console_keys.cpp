#include "platform/console.h"
#include "platform/linux/console/keyboard_decoder.h"
#include "platform/linux/console/terminal.h"
#include "platform/process.h"
#include "run/exit_codes.h"

namespace {

// How long the rest of an escape sequence may take: a lone Esc is Esc.
constexpr int kSequenceWaitMs = 40;
// KeyWaiting looks at the terminal at most this often; between looks it
// answers from what was read before.
constexpr int64_t kLookIntervalMs = 5;
// Without a terminal the console text is a log on standard error, written in
// blocks; it is delivered at least this often, so the log follows the run.
constexpr int64_t kLogIntervalMs = 100;
// The clock is read at every eighth question only: a question comes with
// every archive header, and most come microseconds apart.
constexpr int kQuestionsPerClockReading = 8;
// A key with no character code (Enter) for a read without a keyboard, which
// must not wait for a key that never comes.
constexpr uint8_t kNoKeyboardKey = 13;

uint8_t typed[256];  // bytes read from the terminal, not yet decoded
int typedCount = 0;
int secondCode = -1;  // the scan code after a 0, when one is due
bool hungUp = false;
int64_t lastLook = -kLookIntervalMs;
int64_t lastLogDelivery = 0;
int questionsToClockReading = 0;

void ReadTyped() {
  if (typedCount == static_cast<int>(sizeof typed)) return;  // the rest waits in the terminal
  const int got = ReadTerminal(typed + typedCount, static_cast<int>(sizeof typed) - typedCount);
  if (got == 0) hungUp = true;
  if (got > 0) typedCount += got;
}

void Consume(int count) {
  for (int i = count; i < typedCount; ++i) typed[i - count] = typed[i];
  typedCount -= count;
}

// The terminal is gone: nothing more to read or show; the run ends as at a
// break.
[[noreturn]] void StopAfterHangUp() {
  Terminal.keyboard = false;
  DropConsoleOutput();
  ClearBreakRequest();
  StopProcess(ExitBreak);
}

// Ctrl-Break: the type-ahead is emptied and the run stops with 255.
[[noreturn]] void ActOnBreak() {
  ClearBreakRequest();
  DiscardTypeAhead();
  typedCount = 0;
  secondCode = -1;
  WriteChar(ScreenChannel, '^');
  WriteChar(ScreenChannel, 'C');
  EndLine(ScreenChannel);
  StopProcess(ExitBreak);
}

uint8_t TakeKey(const DecodedKey& key) {
  Consume(key.consumed);
  if (key.codeCount == 2) secondCode = key.codes[1];
  return key.codes[0];
}

}  // namespace

bool KeyWaiting() {
  FollowJobControl();
  if (BreakRequested() || secondCode >= 0 || typedCount > 0 || hungUp) return true;
  if (--questionsToClockReading > 0) return false;
  questionsToClockReading = kQuestionsPerClockReading;
  const int64_t now = CoarseMilliseconds();
  if (!Terminal.keyboard) {
    if (now - lastLogDelivery >= kLogIntervalMs) {
      lastLogDelivery = now;
      FlushBeforeKeyWait();
    }
    return false;
  }
  if (now - lastLook < kLookIntervalMs) return false;
  lastLook = now;
  FlushBeforeKeyWait();  // a line still unfinished shows while the scan goes on
  const InputWait wait = WaitForInput(0);
  if (wait == InputWait::Ready) ReadTyped();
  if (wait == InputWait::HungUp) hungUp = true;
  return BreakRequested() || typedCount > 0 || hungUp;
}

uint8_t ReadKeyCode() {
  FlushBeforeKeyWait();
  for (;;) {
    FollowJobControl();
    if (BreakRequested()) ActOnBreak();
    if (secondCode >= 0) {
      const auto code = static_cast<uint8_t>(secondCode);
      secondCode = -1;
      return code;
    }
    if (typedCount > 0) {
      const DecodedKey key = DecodeKey({typed, static_cast<size_t>(typedCount)}, false);
      if (key.consumed > 0) return TakeKey(key);
      // The start of a sequence: its rest comes at once or not at all.
      const InputWait wait = WaitForInput(kSequenceWaitMs);
      if (wait == InputWait::Ready) {
        ReadTyped();
        continue;
      }
      if (wait == InputWait::Interrupted) continue;
      return TakeKey(DecodeKey({typed, static_cast<size_t>(typedCount)}, true));
    }
    if (hungUp) StopAfterHangUp();
    if (!Terminal.keyboard) return kNoKeyboardKey;
    const InputWait wait = WaitForInput(-1);
    if (wait == InputWait::Ready) ReadTyped();
    if (wait == InputWait::HungUp) hungUp = true;
  }
}
