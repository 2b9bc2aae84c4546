#pragma once
// The two output channels, the screen operations and the keyboard.
//
// ResultChannel carries results; until BindResultToStandardOutput it writes
// on the console, afterwards on standard output (a file, a pipe or the
// terminal). ScreenChannel always writes on the console. The console is the
// controlling terminal; without one, console text goes to standard error and
// no key is ever waiting.
//
// Texts written with Write and WriteChar are code page 437. On a terminal
// every byte below 0x20 and 0x7F is shown as its code page 437 glyph, so data
// (a name from an archive) can never send a control to the terminal; the only
// controls are CarriageReturn and EndLine. To a file or pipe bytes go as
// they are.

#include <cstdint>
#include <string_view>

enum Channel { ResultChannel, ScreenChannel };

// Program start: keyboard and ResultChannel bound to the console.
void StartConsole();
// Once the command line is read: ResultChannel goes to handle 1 from here on.
void BindResultToStandardOutput();
// Before the search: the ScreenChannel is opened on the console; the
// summary closes it.
void OpenScreenChannel();
void CloseScreenChannel();

// Each write with a width is right-aligned: blanks first when the width
// exceeds the length; a longer value is written whole.
void Write(Channel channel, std::string_view text, int width = 0);
void WriteChar(Channel channel, char c, int width = 0);
// A name from an archive, left in a field of width columns: cut to it and
// blanks after it (width 0: the whole name). A name stored in UTF-8 shows
// as its characters on a terminal that speaks UTF-8, the field counted in
// the columns they take; everywhere else, and where it is no valid UTF-8,
// it is code page 437 text as for Write, the field counted in bytes. To a
// file or pipe each control byte of the name (0x00 to 0x1F, 0x7F) goes as
// '?', so a name can never forge a result line; the rest byte for byte.
void WriteName(Channel channel, std::string_view name, bool storedAsUtf8, int width = 0);
// A name stored in Unicode (UTF-16, as 7z keeps it) and given in UTF-8:
// shown as WriteName shows a UTF-8 name on a terminal that speaks UTF-8;
// everywhere else written in code page 437, a '?' for each character it
// lacks.
void WriteUnicodeName(Channel channel, std::string_view name, int width = 0);
void WriteNumber(Channel channel, int64_t number, int width = 0);
void CarriageReturn(Channel channel);
void EndLine(Channel channel);  // CR LF
// The text, then CR LF.
inline void WriteLine(Channel channel, std::string_view text) {
  Write(channel, text);
  EndLine(channel);
}

// Set when standard output does not go to the console (handle 1 closed counts).
bool IsRedirected();

// Act on the screen, whichever channel wrote last; nothing is written to a
// console that is not a terminal.
void BrightVideo();
void NormalVideo();
void ClearToEndOfLine();

// The keyboard. KeyWaiting is cheap on the path where no key waits. A key
// without a character code gives 0 and then its scan code. A pending break
// request (SIGINT, SIGTERM, SIGHUP) counts as a waiting key; the next
// ReadKeyCode acts on it: caret, C, line end on the screen, stop with 255.
bool KeyWaiting();
uint8_t ReadKeyCode();

// Between entries: Space, Ctrl-S or a two-code key pauses, Escape or Ctrl-C
// stops the run with exit code 0; any other key is consumed.
void PollKeyboard();

// Flushes what the channels hold (the stop calls it; tests may too).
void FlushChannels();
// Puts the terminal back as it was found (the stop calls it).
void RestoreConsole();
