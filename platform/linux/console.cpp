#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/cp437.h"
#include "platform/linux/dos_errors.h"
#include "platform/linux/terminal.h"
#include "platform/process.h"

namespace {

// One destination of text. On a terminal the codes become glyphs and what
// is written is delivered at every line end and before the other channel,
// a screen operation or a key wait; to a file or pipe the bytes go as they
// are, in large blocks.
struct Sink {
  int fd = 2;
  bool terminal = false;
  bool utf8 = false;
  bool gone = false;  // a terminal that hung up: its text is dropped
  int used = 0;
  char buffer[64 * 1024];
};

Sink console;  // /dev/tty, or standard error without a terminal
Sink output;   // handle 1, once the results are bound to it
bool resultBound = false;
bool started = false;
ScreenSequences screen;

void Flush(Sink& sink) {
  if (sink.used == 0) return;
  // Emptied before the write, so a stop raised by a failure does not write
  // the same bytes again.
  const size_t count = static_cast<size_t>(sink.used);
  sink.used = 0;
  if (sink.gone) return;
  if (!WriteAllBytes(sink.fd, sink.buffer, count)) FatalError(DosErrorOf(errno, IoDirection::Writing), "Write");
}

Sink& SinkOf(Channel channel) { return channel == ResultChannel && resultBound ? output : console; }

// Before text goes to one sink, the other gives up what it holds when it
// is seen at once (a terminal, or the console), so the screen shows both in
// program order.
Sink& Begin(Channel channel) {
  Sink& sink = SinkOf(channel);
  Sink& other = &sink == &console ? output : console;
  if (other.used > 0 && (other.terminal || &other == &console)) Flush(other);
  return sink;
}

void PutRaw(Sink& sink, std::string_view bytes) {
  for (char c : bytes) {
    if (sink.used == static_cast<int>(sizeof sink.buffer)) Flush(sink);
    sink.buffer[sink.used++] = c;
  }
}

// One code of the program's text.
void PutCode(Sink& sink, char c) {
  const auto code = static_cast<uint8_t>(c);
  if (!sink.terminal || (code >= 0x20 && code < 0x7F)) {
    PutRaw(sink, {&c, 1});
  } else if (sink.utf8) {
    PutRaw(sink, Cp437Utf8(code));
  } else {
    const char stand = Cp437Ascii(code);
    PutRaw(sink, {&stand, 1});
  }
}

void PutBlanks(Sink& sink, int count) {
  for (int i = 0; i < count; ++i) PutRaw(sink, " ");
}

void EndOfLineDelivery(Sink& sink) {
  if (sink.terminal || &sink == &console) Flush(sink);
}

void ScreenSequence(std::string_view sequence) {
  if (!console.terminal || sequence.empty()) return;
  Sink& sink = Begin(ScreenChannel);
  PutRaw(sink, sequence);
}

// A safety net for an end that bypasses the stop (a return from main):
// what the channels hold still goes out, failures ignored.
void DeliverAtExit() {
  for (Sink* sink : {&output, &console}) {
    if (sink->used > 0 && !sink->gone) WriteAllBytes(sink->fd, sink->buffer, static_cast<size_t>(sink->used));
    sink->used = 0;
  }
}

}  // namespace

void StartConsole() {
  if (started) return;
  started = true;
  atexit(DeliverAtExit);
  OpenTerminal();
  if (Terminal.fd >= 0) {
    console.fd = Terminal.fd;
    console.terminal = true;
    console.utf8 = Terminal.utf8;
    screen = LoadScreenSequences(Terminal.fd);
  }
}

void BindResultToStandardOutput() {
  Flush(console);
  output.fd = 1;
  output.terminal = isatty(1) != 0;
  output.utf8 = LocaleIsUtf8();
  resultBound = true;
}

void OpenScreenChannel() {}
void CloseScreenChannel() { Flush(console); }

void Write(Channel channel, std::string_view text, int width) {
  Sink& sink = Begin(channel);
  PutBlanks(sink, width - static_cast<int>(text.size()));
  for (char c : text) PutCode(sink, c);
}

void WriteChar(Channel channel, char c, int width) { Write(channel, {&c, 1}, width); }

void WriteNumber(Channel channel, int64_t number, int width) {
  char digits[24];
  int start = sizeof digits;
  // Through the unsigned magnitude, so the most negative number works too.
  uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  do {
    digits[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) digits[--start] = '-';
  Write(channel, {digits + start, sizeof digits - static_cast<size_t>(start)}, width);
}

void CarriageReturn(Channel channel) {
  Sink& sink = Begin(channel);
  PutRaw(sink, "\r");
  EndOfLineDelivery(sink);
}

void EndLine(Channel channel) {
  Sink& sink = Begin(channel);
  PutRaw(sink, "\r\n");
  EndOfLineDelivery(sink);
}

bool IsRedirected() { return isatty(1) == 0; }

void BrightVideo() { ScreenSequence(screen.boldOn); }
void NormalVideo() { ScreenSequence(screen.boldOff); }
void ClearToEndOfLine() { ScreenSequence(screen.clearToEnd); }

void FlushChannels() {
  Flush(output);
  Flush(console);
}

void FlushBeforeKeyWait() {
  if (output.terminal) Flush(output);
  Flush(console);
}

void DropConsoleOutput() {
  console.gone = true;
  console.used = 0;
}

void RestoreConsole() { RestoreTerminal(); }
