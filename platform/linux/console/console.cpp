#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "platform/code_page.h"
#include "platform/linux/console/cp437.h"
#include "platform/linux/base/dos_errors.h"
#include "platform/linux/console/terminal.h"
#include "platform/linux/console/utf8.h"
#include "run/number_text.h"
#include "run/text_helpers.h"
#include "platform/process.h"

namespace {

// One destination of text. On a terminal the codes become glyphs and what
// is written is delivered at every line end and before the other channel,
// a screen operation or a key wait; to a file or pipe the bytes go as they
// are, in large blocks.
struct Sink {
  int fd = 2;
  bool terminal = false;
  bool onScreen = false;  // a terminal showing the console's screen
  bool utf8 = false;
  bool gone = false;  // hung up or failing: its text is dropped, the run goes on
  // Standard error that is no terminal, with no terminal to show the
  // console: it gets the console's messages, not its progress text.
  bool log = false;
  int used = 0;
  char buffer[64 * 1024];
};

Sink console;  // /dev/tty, or standard error without a terminal
Sink output;   // handle 1, once the results are bound to it
bool resultBound = false;
ScreenSequences screen;
bool bright = false;                // the screen's video is bright
const Sink* lastWritten = nullptr;  // the sink a screen operation acts on

// The console line being written to a log (Sink::log). A progress line is
// a line that a carriage return sends the next text over: it never reaches
// the log. A line that ends reaches it as it stands, so the log holds what
// stays on a screen: messages, headings, the help screen, and no trace of
// the progress lines that came and went.
struct LogLine {
  char text[2048] = {};  // beyond it, a line is cut: no message comes near
  int length = 0;
  bool returned = false;  // a carriage return came: the next text replaces the line
};
LogLine logLine;

// The screen line that the console's cursor is on. A line wider than the
// screen wraps onto the rows below: the carriage return of a progress line
// must then go back up to the row where the line began, the clearing must
// reach the rows it wrapped onto, and the line end must go on below the
// last of them; otherwise the rows of a long progress line stay behind.
constexpr int kWidestTrackedScreen = 1024;
// Bytes of one character in UTF-8: 3 for a code page 437 glyph, up to 4 for
// a character of a name stored in UTF-8.
constexpr int kLongestGlyph = 4;

struct ScreenLine {
  int width = 0;   // columns of the screen; 0: unknown, nothing is tracked
  int column = 0;  // glyphs from the start of the line to the cursor
  int extent = 0;  // glyphs the line shows
  // The glyphs of the cursor's row, to write it again after a clearing.
  char row[kWidestTrackedScreen * kLongestGlyph] = {};
  int rowUsed = 0;
};
ScreenLine line;

bool Tracked(const Sink& sink) { return line.width > 0 && sink.onScreen; }

// The row, counted from the line's first, that holds the cursor after that
// many glyphs: a row filled up to its last column keeps the cursor on it.
int RowOf(int glyphs) { return glyphs == 0 ? 0 : (glyphs - 1) / line.width; }

// A glyph taking that many columns: 2 for an East Asian wide character, 0
// for a combining mark, which joins the glyph before it.
void CountGlyph(const Sink& sink, std::string_view glyph, int columns = 1) {
  if (!Tracked(sink)) return;
  if (columns > 0 && line.column % line.width == 0) line.rowUsed = 0;  // the glyph begins a row
  line.column += columns;
  if (line.column > line.extent) line.extent = line.column;
  if (static_cast<size_t>(line.rowUsed) + glyph.size() > sizeof line.row) return;  // marks beyond the row's room
  for (char byte : glyph) line.row[line.rowUsed++] = byte;
}

void StartScreenLine() {
  line.column = 0;
  line.extent = 0;
  line.rowUsed = 0;
  const int width = console.terminal && !screen.cursorUp.empty() ? TerminalColumns(console.fd) : 0;
  line.width = width <= kWidestTrackedScreen ? width : 0;
}

void Flush(Sink& sink) {
  if (sink.used == 0) return;
  // Emptied before the write, so a stop raised by a failure does not write
  // the same bytes again.
  const size_t count = static_cast<size_t>(sink.used);
  sink.used = 0;
  if (sink.gone) return;
  if (WriteAllBytes(sink.fd, sink.buffer, count)) return;
  const int failure = errno;
  // Console text that cannot be written (standard error closed or full, a
  // terminal gone) is dropped: the search and its results go on.
  if (&sink == &console) {
    sink.gone = true;
    return;
  }
  // The reader of the results has gone (a pager quit, head had its lines):
  // no failure to report, the run ends as a tool killed by SIGPIPE.
  if (failure == EPIPE) EndAtBrokenPipe();
  FatalError(DosErrorOf(failure, IoDirection::Writing), "Write", failure);
}

Sink& SinkOf(Channel channel) { return channel == ResultChannel && resultBound ? output : console; }

// Before text goes to one sink, the other gives up what it holds when it
// is a terminal, so the screen shows both in program order. Console text
// on standard error (no terminal) goes in large blocks like the results:
// it is a log of the run, and a write per progress line would cost a system
// call per directory and per archive.
Sink& Begin(Channel channel) {
  Sink& sink = SinkOf(channel);
  Sink& other = &sink == &console ? output : console;
  if (other.used > 0 && other.terminal) Flush(other);
  lastWritten = &sink;
  return sink;
}

void PutBuffered(Sink& sink, std::string_view bytes) {
  while (!bytes.empty()) {
    if (sink.used == static_cast<int>(sizeof sink.buffer)) Flush(sink);
    const size_t room = sizeof sink.buffer - static_cast<size_t>(sink.used);
    const size_t count = bytes.size() < room ? bytes.size() : room;
    std::memcpy(sink.buffer + sink.used, bytes.data(), count);
    sink.used += static_cast<int>(count);
    bytes.remove_prefix(count);
  }
}

void PutRaw(Sink& sink, std::string_view bytes) {
  if (!sink.log) {
    PutBuffered(sink, bytes);
    return;
  }
  if (logLine.returned) {
    logLine.length = 0;
    logLine.returned = false;
  }
  const size_t room = sizeof logLine.text - static_cast<size_t>(logLine.length);
  const size_t count = bytes.size() < room ? bytes.size() : room;
  std::memcpy(logLine.text + logLine.length, bytes.data(), count);
  logLine.length += static_cast<int>(count);
}

// A line that ends goes to the log as it stands.
void EndLogLine(Sink& sink) {
  PutBuffered(sink, {logLine.text, static_cast<size_t>(logLine.length)});
  PutBuffered(sink, "\r\n");
  logLine.length = 0;
  logLine.returned = false;
}

// One code of the program's text.
void PutCode(Sink& sink, char c) {
  const auto code = static_cast<uint8_t>(c);
  std::string_view glyph{&c, 1};
  char stand = c;
  if (sink.terminal && (code < 0x20 || code >= 0x7F)) {
    stand = Cp437Ascii(code);
    glyph = sink.utf8 ? Cp437Utf8(code) : std::string_view{&stand, 1};
  }
  PutRaw(sink, glyph);
  CountGlyph(sink, glyph);
}

void PutBlanks(Sink& sink, int count) {
  for (int i = 0; i < count; ++i) PutCode(sink, ' ');
}

// Whether a name shows as its UTF-8 characters: valid UTF-8 all through,
// without a C1 control, which the terminal would obey.
bool ShowsAsUtf8(std::string_view name) {
  for (auto bytes = std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()); !bytes.empty();) {
    const Utf8Character c = DecodeUtf8Character(bytes);
    if (c.status != Utf8Character::Complete || (c.codePoint >= 0x80 && c.codePoint < 0xA0)) return false;
    bytes = bytes.subspan(static_cast<size_t>(c.length));
  }
  return true;
}

void EndOfLineDelivery(Sink& sink) {
  if (sink.terminal) Flush(sink);
}

void ScreenSequence(std::string_view sequence) {
  if (!console.terminal || sequence.empty()) return;
  Sink& sink = Begin(ScreenChannel);
  PutRaw(sink, sequence);
}

}  // namespace

void StartConsole() {
  OpenTerminal();
  console.log = Terminal.fd < 0 && isatty(2) == 0;
  if (Terminal.fd >= 0) {
    console.fd = Terminal.fd;
    console.terminal = true;
    console.utf8 = Terminal.utf8;
    console.onScreen = true;
    screen = LoadScreenSequences(Terminal.fd);
    StartScreenLine();
  }
}

void BindResultToStandardOutput() {
  Flush(console);
  output.fd = 1;
  output.terminal = isatty(1) != 0;
  output.onScreen = output.terminal && console.terminal && OnControllingTerminal(1);
  output.utf8 = LocaleIsUtf8();
  resultBound = true;
}

void OpenScreenChannel() {}
void CloseScreenChannel() { Flush(console); }

void Write(Channel channel, std::string_view text, int width) {
  Sink& sink = Begin(channel);
  if (!sink.terminal) {
    // To a file or pipe the bytes go as they are: the blanks in blocks, the
    // text in one copy.
    static constexpr std::string_view Blanks = "                                ";
    for (int left = width - static_cast<int>(text.size()); left > 0; left -= static_cast<int>(Blanks.size()))
      PutRaw(sink, Blanks.substr(0, static_cast<size_t>(left)));
    PutRaw(sink, text);
    return;
  }
  PutBlanks(sink, width - static_cast<int>(text.size()));
  for (char c : text) PutCode(sink, c);
}

void WriteName(Channel channel, std::string_view name, bool storedAsUtf8, int width) {
  Sink& sink = Begin(channel);
  if (!storedAsUtf8 && sink.terminal && sink.utf8 && CodePageIsNot437()) {
    // A name in the code page TROVEX_CODEPAGE names shows as its characters.
    if (const std::optional<std::string> text = NameAsUtf8(name, false); text && ShowsAsUtf8(*text)) {
      WriteName(channel, *text, true, width);
      return;
    }
  }
  if (!storedAsUtf8 || !sink.terminal || !sink.utf8 || !ShowsAsUtf8(name)) {
    const std::string_view shown = width > 0 ? name.substr(0, static_cast<size_t>(width)) : name;
    if (!sink.terminal && HasControlByte(shown)) {
      // To a file or pipe a control byte of a name would end the result line
      // early or command a terminal further on: each goes as '?'.
      std::string safe(shown);
      ControlBytesAsQuestionMarks(safe);
      Write(channel, safe);
    } else {
      Write(channel, shown);
    }
    Write(channel, {}, width - static_cast<int>(shown.size()));
    return;
  }
  int columns = 0;
  for (auto bytes = std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()); !bytes.empty();) {
    const Utf8Character c = DecodeUtf8Character(bytes);
    const int taken = c.codePoint < 0x80 ? 1 : ScreenColumns(c.codePoint);
    if (width > 0 && columns + taken > width) break;
    const std::string_view glyph(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(c.length));
    if (c.codePoint < 0x80) {
      PutCode(sink, glyph[0]);  // a control among them as its glyph
    } else {
      PutRaw(sink, glyph);
      CountGlyph(sink, glyph, taken);
    }
    columns += taken;
    bytes = bytes.subspan(static_cast<size_t>(c.length));
  }
  PutBlanks(sink, width - columns);
}

void WriteUnicodeName(Channel channel, std::string_view name, int width) {
  const Sink& sink = Begin(channel);
  if (sink.terminal && sink.utf8 && ShowsAsUtf8(name)) {
    WriteName(channel, name, true, width);
    return;
  }
  std::string oem;
  for (auto bytes = std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()); !bytes.empty();) {
    const Utf8Character c = DecodeUtf8Character(bytes);
    const int length = c.status == Utf8Character::Complete ? c.length : 1;
    if (c.status != Utf8Character::Complete) {
      oem += '?';
    } else if (c.codePoint < 0x80) {
      oem += static_cast<char>(c.codePoint);
    } else {
      oem += static_cast<char>(Cp437FromUnicode(c.codePoint).value_or('?'));
    }
    bytes = bytes.subspan(static_cast<size_t>(length));
  }
  WriteName(channel, oem, false, width);
}

void WriteChar(Channel channel, char c, int width) { Write(channel, {&c, 1}, width); }

void WriteNumber(Channel channel, int64_t number, int width) { Write(channel, NumberText(number).view(), width); }

void CarriageReturn(Channel channel) {
  Sink& sink = Begin(channel);
  if (sink.log) {
    logLine.returned = true;
    return;
  }
  PutRaw(sink, "\r");
  if (Tracked(sink)) {
    for (int up = RowOf(line.column); up > 0; --up) PutRaw(sink, screen.cursorUp.view());
    line.column = 0;
    line.rowUsed = 0;
  }
  EndOfLineDelivery(sink);
}

void EndLine(Channel channel) {
  Sink& sink = Begin(channel);
  if (sink.log) {
    EndLogLine(sink);
    return;
  }
  if (Tracked(sink)) {
    const int rowsBelow = RowOf(line.extent) - RowOf(line.column);
    for (int down = rowsBelow; down > 0; --down) PutRaw(sink, screen.cursorDown.view());
  }
  PutRaw(sink, "\r\n");
  if (sink.onScreen) StartScreenLine();
  EndOfLineDelivery(sink);
}

bool IsRedirected() { return isatty(1) == 0; }

void BrightVideo() {
  bright = console.terminal;
  ScreenSequence(screen.boldOn);
}
void NormalVideo() {
  bright = false;
  ScreenSequence(screen.boldOff);
}
void ClearToEndOfLine() {
  if (console.log && lastWritten == &console && logLine.returned) logLine.length = 0;
  if (!console.terminal) return;
  if (!Tracked(console)) {
    ScreenSequence(screen.clearToEnd);
    return;
  }
  const bool wrappedBelow = RowOf(line.extent) > RowOf(line.column) && !screen.clearToEndOfScreen.empty();
  const bool rowFull = line.column > 0 && line.column % line.width == 0;
  line.extent = line.column;
  if (!rowFull) {
    // Nothing is ever written below the line the cursor is on, so clearing
    // to the end of the screen takes exactly the rows the line wrapped onto.
    ScreenSequence(wrappedBelow ? screen.clearToEndOfScreen : screen.clearToEnd);
    return;
  }
  // A row filled up to its last column keeps the cursor on its last glyph,
  // which a clearing would take, and has nothing to the right of it; the
  // rows below are cleared from the row's start and the row written again.
  if (!wrappedBelow) return;
  ScreenSequence("\r");
  ScreenSequence(screen.clearToEndOfScreen);
  PutRaw(console, {line.row, static_cast<size_t>(line.rowUsed)});
}

void FlushChannels() {
  Flush(output);
  // A line still being written stays, unless it is a progress line already
  // sent back to its start.
  if (console.log && logLine.length > 0 && !logLine.returned) {
    PutBuffered(console, {logLine.text, static_cast<size_t>(logLine.length)});
    logLine.length = 0;
  }
  Flush(console);
}

void FlushBeforeKeyWait() {
  if (output.terminal) Flush(output);
  Flush(console);
}

// The shell writes its messages at the cursor while tx is stopped. A line
// with text before the cursor (a table line being written, the pause text)
// stays and the cursor goes below it; a progress line is cleared, as the
// next line would have taken its place. The video is normal for the shell.
void FollowJobControl() {
  const JobEvent event = TakeJobEvent();
  if (event == JobEvent::None) return;
  if (event == JobEvent::Resume) {
    ResumeTerminal();
    return;
  }
  FlushBeforeKeyWait();
  const bool shown = console.terminal && !console.gone;
  const bool textBeforeCursor = shown && Tracked(console) && line.column > 0;
  if (textBeforeCursor) {
    for (int down = RowOf(line.extent) - RowOf(line.column); down > 0; --down)
      PutRaw(console, screen.cursorDown.view());
    PutRaw(console, "\r\n");
  } else if (shown) {
    ClearToEndOfLine();
  }
  if (shown && bright) PutRaw(console, screen.boldOff.view());
  Flush(console);
  StopAsJob();
  // Back below the shell's lines: the video as it was, and the row of the
  // cursor written again, so that what follows goes on where it stood.
  if (shown && bright) PutRaw(console, screen.boldOn.view());
  if (textBeforeCursor) {
    PutRaw(console, {line.row, static_cast<size_t>(line.rowUsed)});
    line.column = line.column - RowOf(line.column) * line.width;
    line.extent = line.column;
  }
  Flush(console);
}

void ReportOnConsole(std::string_view line) {
  if (console.gone || (console.terminal ? OnControllingTerminal(1) : SameFile(console.fd, 1))) return;
  CarriageReturn(ScreenChannel);
  Write(ScreenChannel, line);
  ClearToEndOfLine();
  EndLine(ScreenChannel);
  Flush(console);
}

void DropConsoleOutput() {
  console.gone = true;
  console.used = 0;
}

void RestoreConsole() { RestoreTerminal(); }
