// Runs the console layer by its arguments, for console_pty_test, which
// starts it under a pseudo-terminal and watches the emulated screen.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "platform/process.h"

namespace {

void Line(Channel channel, std::string_view text) {
  Write(channel, text);
  EndLine(channel);
}

void SummaryAction() { Line(ResultChannel, "summary ran"); }

// Each key as "K code" (and "K 0 scan" for a two-code key), until q.
[[noreturn]] void Keys() {
  Line(ScreenChannel, "ready");
  for (;;) {
    const uint8_t code = ReadKeyCode();
    Write(ScreenChannel, "K ");
    WriteNumber(ScreenChannel, code);
    if (code == 0) {
      Write(ScreenChannel, " ");
      WriteNumber(ScreenChannel, ReadKeyCode());
    }
    EndLine(ScreenChannel);
    if (code == 'q') StopProcess(0);
  }
}

// The scan loop as the scanners run it: poll between entries.
[[noreturn]] void Poll() {
  InstallExitAction(SummaryAction);
  Line(ScreenChannel, "polling");
  for (;;) PollKeyboard();
}

[[noreturn]] void Screen() {
  BrightVideo();
  Write(ScreenChannel, "BRIGHT");
  NormalVideo();
  Write(ScreenChannel, " normal");
  EndLine(ScreenChannel);
  Write(ScreenChannel, "XXXXXXXXXXXX");
  CarriageReturn(ScreenChannel);
  Write(ScreenChannel, "ab");
  ClearToEndOfLine();
  EndLine(ScreenChannel);
  Line(ScreenChannel, "\xF0\xAF\xAE|");
  // Bytes of data that would be controls: escape, clear screen, bell, CR.
  Line(ScreenChannel,
       "A\x1b[2JB\x07"
       "C\rD\x7f|");
  Write(ScreenChannel, "n=");
  WriteNumber(ScreenChannel, -42, 6);
  Write(ScreenChannel, "|", 3);
  EndLine(ScreenChannel);
  Line(ScreenChannel, "done");
  StopProcess(0);
}

// Results and screen text, interleaved, to see their order.
[[noreturn]] void Channels() {
  BindResultToStandardOutput();
  OpenScreenChannel();
  Write(ResultChannel, IsRedirected() ? "redirected" : "terminal");
  EndLine(ResultChannel);
  Line(ResultChannel, "result 1 \xF0");
  Line(ScreenChannel, "screen 1 \xF0");
  Line(ResultChannel, "result 2");
  BrightVideo();
  Line(ScreenChannel, "screen 2");
  NormalVideo();
  CloseScreenChannel();
  StopProcess(0);
}

// Progress lines, each sent back to its start and written over, between
// the lines that stay: a message over one, a heading that one became, the
// summary's empty line in place of the last.
[[noreturn]] void Progress() {
  Line(ScreenChannel, "banner");
  for (const char* directory : {"Directory C:\\A", "Directory C:\\B"}) {
    CarriageReturn(ScreenChannel);
    Write(ScreenChannel, directory);
    ClearToEndOfLine();
    CarriageReturn(ScreenChannel);
  }
  CarriageReturn(ScreenChannel);
  Write(ScreenChannel, "Error 161 reading C:\\B");
  ClearToEndOfLine();
  EndLine(ScreenChannel);
  for (const char* archive : {"Archive C:\\P.ZIP", "Archive C:\\Q.ZIP"}) {
    CarriageReturn(ScreenChannel);
    Write(ScreenChannel, archive);
    ClearToEndOfLine();
  }
  EndLine(ScreenChannel);  // Q.ZIP had a match: its progress line is its heading
  CarriageReturn(ScreenChannel);
  Write(ScreenChannel, "Directory C:\\C");
  ClearToEndOfLine();
  CarriageReturn(ScreenChannel);
  ClearToEndOfLine();
  EndLine(ScreenChannel);
  StopProcess(0);
}

[[noreturn]] void Fatal() {
  InstallExitAction(SummaryAction);
  BindResultToStandardOutput();
  Line(ResultChannel, "before");
  FatalError(5, "Test");
}

// A fatal error inside the exit action: the action does not run again.
int actionRuns = 0;
void FailingAction() {
  ++actionRuns;
  WriteNumber(ResultChannel, actionRuns);
  EndLine(ResultChannel);
  FatalError(101, "Summary");
}
[[noreturn]] void FatalInAction() {
  BindResultToStandardOutput();
  InstallExitAction(FailingAction);
  StopProcess(0);
}

}  // namespace

int main(int argc, char** argv) {
  SetArguments(argc, argv);
  StartConsole();
  const std::string_view scenario = ArgumentCount() >= 1 ? Argument(1) : "";
  if (scenario == "keys") Keys();
  if (scenario == "poll") Poll();
  if (scenario == "screen") Screen();
  if (scenario == "channels") Channels();
  if (scenario == "fatal") Fatal();
  if (scenario == "progress") Progress();
  if (scenario == "fatal-in-action") FatalInAction();
  Line(ScreenChannel, "unknown scenario");
  StopProcess(2);
}
