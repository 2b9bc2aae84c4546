#pragma once
// The controlling terminal as console and keyboard: raw mode, the break
// request, waiting for input. Used by the console and keyboard layer only.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/text.h"

struct TerminalState {
  int fd = -1;            // /dev/tty; -1 without a controlling terminal
  bool keyboard = false;  // raw mode is set and keys can be read
  bool utf8 = false;      // the locale speaks UTF-8
};
inline TerminalState Terminal;

// Opens /dev/tty, puts it in raw mode when the process is in the
// foreground and its standard output is no pipe or socket, and installs
// the signal handlers (break, SIGPIPE ignored, mode restored at a crash,
// job stop and resume). Every stop restores the mode itself.
void OpenTerminal();
// Puts the terminal mode back as it was found, unless another program has
// set a mode of its own since; async-signal-safe, repeatable.
void RestoreTerminal();

// Job control that the main flow has still to follow: a stop requested by
// the terminal's suspend character or a SIGTSTP, or a resume (SIGCONT).
enum class JobEvent { None, Stop, Resume };
JobEvent TakeJobEvent();
// Stops as SIGTSTP's default action does, the terminal's mode put back
// first; returns once continued, as ResumeTerminal leaves it.
void StopAsJob();
// After a resume: raw mode taken again in the foreground, over the mode the
// shell handed back (which is then the one to put back at the end); no
// keyboard in the background.
void ResumeTerminal();

bool BreakRequested();
void ClearBreakRequest();
// Writes all bytes to fd (short writes and interruptions retried), or
// returns false with errno set.
bool WriteAllBytes(int fd, const char* bytes, size_t count);

enum class InputWait { Ready, TimedOut, Interrupted, HungUp };
// Waits up to timeoutMs (-1: forever) for input; a break request, a job
// stop or a resume wakes it.
InputWait WaitForInput(int timeoutMs);
// Reads what is there, up to room bytes (after WaitForInput gave Ready);
// 0 when the terminal hung up.
int ReadTerminal(uint8_t* buffer, int room);
// Throws away the keys typed ahead (the break empties the type-ahead).
void DiscardTypeAhead();
// Milliseconds of a cheap monotonic clock (a few ms of resolution).
int64_t CoarseMilliseconds();

// The screen's own sequences for bold on, bold off and clear to end of
// line: terminfo's when it knows the terminal, ECMA-48's otherwise.
struct ScreenSequences {
  Text<40> boldOn;
  Text<40> boldOff;
  Text<40> clearToEnd;
  // For a line wider than the screen, which wraps onto the rows below.
  Text<40> clearToEndOfScreen;
  Text<40> cursorUp;
  Text<40> cursorDown;
};
ScreenSequences LoadScreenSequences(int fd);
// The screen's width in columns; 0 when the terminal does not tell. Asked
// of the terminal only at the first call and after a change of size.
int TerminalColumns(int fd);
// Whether a descriptor reaches the controlling terminal (results and console
// on one screen). Its status cannot tell: /dev/tty, opened, has the status
// of /dev/tty, not of the terminal it stands for.
bool OnControllingTerminal(int fd);
// Whether two descriptors reach the same file, pipe or terminal.
bool SameFile(int a, int b);
// Whether LC_ALL, LC_CTYPE or LANG (the first one set) names UTF-8.
bool LocaleIsUtf8();

// Between the console and its keyboard (console.cpp).
// Delivers what the screen is still to show, before waiting for a key.
void FlushBeforeKeyWait();
// The terminal hung up: console text is dropped from now on.
void DropConsoleOutput();
// Follows a job stop or resume: the screen left tidy for the shell at a
// stop and put back as it was at the resume.
void FollowJobControl();

// Between the console and the stop (process.cpp).
// A fatal stop's message on the console, after its flush; not where the
// results go, which has the message already.
void ReportOnConsole(std::string_view line);
