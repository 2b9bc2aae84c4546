#include "platform/linux/console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "run/exit_codes.h"

namespace {

struct termios foundMode;              // as the terminal was found
struct termios rawMode;                // as tx set it, read back
volatile sig_atomic_t rawModeSet = 0;  // foundMode is to be put back
volatile sig_atomic_t breakRequests = 0;
// The screen may have a new size (set at start and by SIGWINCH): its width
// is asked again at the next line, and only then.
volatile sig_atomic_t sizeMayHaveChanged = 1;
// A third request while the first is still not acted on means the program
// is not getting to a key read: stop at once, terminal restored.
constexpr sig_atomic_t kBreaksBeforeHardStop = 3;

volatile sig_atomic_t stopRequests = 0;
volatile sig_atomic_t continued = 0;  // a SIGCONT not yet followed by the main flow

const int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The signals that end a wait for a key: the breaks and the job stop and
// resume.
const int kWakingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void SetRawMode() {
  struct termios raw = foundMode;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  // Of the signal characters only the suspend character stays: Ctrl-C and
  // Ctrl-\ are keys. Nothing typed or still to be shown is thrown away at a
  // stop.
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_lflag |= NOFLSH;
  raw.c_cc[VMIN] = 1;  // read only after poll said there is a byte
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(Terminal.fd, TCSANOW, &raw) == 0 && tcgetattr(Terminal.fd, &rawMode) == 0) rawModeSet = 1;
}

// Async-signal-safe: no library comparison.
bool SameMode(const struct termios& a, const struct termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag)
    return false;
  for (int i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

// Stops the process as the default action of SIGTSTP does, the terminal's
// mode put back first; returns once it is continued. Async-signal-safe.
void StopNow() {
  RestoreTerminal();
  struct sigaction own {};
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGTSTP, &standard, &own);
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, &previous);
  raise(SIGTSTP);  // stops here until SIGCONT
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  sigaction(SIGTSTP, &own, nullptr);
}

// A pager reading the results shares the terminal with tx and saves and
// restores its mode too: whichever of the two comes second would put back
// the other's. With results on a pipe or a socket the terminal's mode is
// therefore left alone (no keys then; the terminal's own Ctrl-C is the
// break).
bool ResultsGoToAnotherProgram() {
  struct stat output {};
  return fstat(1, &output) == 0 && (S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode));
}

void OnBreak(int) {
  breakRequests = breakRequests + 1;
  if (breakRequests >= kBreaksBeforeHardStop) {
    RestoreTerminal();
    _exit(ExitBreak);
  }
}

void OnResize(int) { sizeMayHaveChanged = 1; }

void OnCrash(int signalNumber) {
  RestoreTerminal();
  raise(signalNumber);  // the handler was reset: the default action follows
}

// A job stop, by the terminal's suspend character or a SIGTSTP from
// outside, is only noted: the console tidies the screen, puts the mode back
// and stops between two entries. A second request before the first is acted
// on means the program is not getting there: it stops at once, mode put back.
void OnJobStop(int) {
  if (stopRequests == 0) {
    stopRequests = 1;
    return;
  }
  const int savedErrno = errno;
  StopNow();
  stopRequests = 0;
  errno = savedErrno;
}

void OnContinue(int) { continued = 1; }

void InstallHandler(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

// Only where nobody else (a sanitizer, a debugger helper) has a handler.
void InstallCrashHandler(int signalNumber) {
  struct sigaction current {};
  if (sigaction(signalNumber, nullptr, &current) != 0) return;
  if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) return;
  InstallHandler(signalNumber, OnCrash, SA_RESETHAND | SA_NODEFER);
}

}  // namespace

void OpenTerminal() {
  InstallHandler(SIGPIPE, SIG_IGN, 0);
  for (int s : kBreakSignals) InstallHandler(s, OnBreak, SA_RESTART);
  Terminal.utf8 = LocaleIsUtf8();
  Terminal.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Terminal.fd < 0) return;
  if (!isatty(Terminal.fd) || tcgetattr(Terminal.fd, &foundMode) != 0) {
    close(Terminal.fd);
    Terminal.fd = -1;
    return;
  }
  for (int s : kCrashSignals) InstallCrashHandler(s);
  InstallHandler(SIGWINCH, OnResize, SA_RESTART);
  if (ResultsGoToAnotherProgram()) return;
  InstallHandler(SIGTSTP, OnJobStop, SA_RESTART);
  InstallHandler(SIGCONT, OnContinue, SA_RESTART);
  // A job in the background may write on the terminal but not read it or
  // change its mode: it has no keyboard until it is brought to the
  // foreground (and continued).
  if (tcgetpgrp(Terminal.fd) != getpgrp()) return;
  SetRawMode();
  Terminal.keyboard = rawModeSet != 0;
}

JobEvent TakeJobEvent() {
  if (stopRequests != 0) {
    stopRequests = 0;
    return JobEvent::Stop;
  }
  return continued != 0 ? JobEvent::Resume : JobEvent::None;
}

void StopAsJob() {
  Terminal.keyboard = false;
  StopNow();
  ResumeTerminal();
}

void ResumeTerminal() {
  continued = 0;
  struct termios current {};
  if (tcgetpgrp(Terminal.fd) != getpgrp() || tcgetattr(Terminal.fd, &current) != 0) {
    Terminal.keyboard = false;
    return;
  }
  // Still in the mode tx set (a SIGCONT without a stop), or handed back by
  // the shell in the mode to be put back at the end.
  if (rawModeSet == 0 || !SameMode(current, rawMode)) {
    rawModeSet = 0;
    foundMode = current;
    SetRawMode();
  }
  Terminal.keyboard = rawModeSet != 0;
}

void RestoreTerminal() {
  if (rawModeSet == 0) return;
  // A process moved to the background may still put the mode back.
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  rawModeSet = 0;
  // A mode another program set since is that program's to put back.
  struct termios current {};
  if (tcgetattr(Terminal.fd, &current) == 0 && SameMode(current, rawMode)) tcsetattr(Terminal.fd, TCSANOW, &foundMode);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

bool BreakRequested() { return breakRequests != 0; }
void ClearBreakRequest() { breakRequests = 0; }

bool WriteAllBytes(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor shared with a non-blocking reader: wait until it drains.
      struct pollfd drained {
        fd, POLLOUT, 0
      };
      poll(&drained, 1, -1);
      continue;
    }
    if (written < 0) return false;
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

InputWait WaitForInput(int timeoutMs) {
  // The waking signals are blocked from the test of the requests until
  // ppoll unblocks them atomically, so a request cannot slip in between.
  sigset_t waking, previous;
  sigemptyset(&waking);
  for (int s : kWakingSignals) sigaddset(&waking, s);
  sigprocmask(SIG_BLOCK, &waking, &previous);
  InputWait result = InputWait::TimedOut;
  if (BreakRequested() || stopRequests != 0 || continued != 0) {
    result = InputWait::Interrupted;
  } else {
    struct pollfd watched {
      Terminal.fd, POLLIN, 0
    };
    struct timespec limit {
      timeoutMs / 1000, (timeoutMs % 1000) * 1000000L
    };
    const int ready = ppoll(&watched, 1, timeoutMs < 0 ? nullptr : &limit, &previous);
    if (ready < 0) {
      // Woken by a signal: a request, or another signal (then the caller waits on).
      if (errno != EINTR)
        result = InputWait::HungUp;
      else if (BreakRequested() || stopRequests != 0 || continued != 0)
        result = InputWait::Interrupted;
    } else if (ready > 0) {
      result = (watched.revents & POLLIN) != 0 ? InputWait::Ready : InputWait::HungUp;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

int ReadTerminal(uint8_t* buffer, int room) {
  for (;;) {
    const ssize_t got = read(Terminal.fd, buffer, static_cast<size_t>(room));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return -1;
    return got < 0 ? 0 : static_cast<int>(got);
  }
}

void DiscardTypeAhead() {
  if (Terminal.keyboard) tcflush(Terminal.fd, TCIFLUSH);
}

int64_t CoarseMilliseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int TerminalColumns(int fd) {
  static int columns = 0;
  if (sizeMayHaveChanged == 0) return columns;
  sizeMayHaveChanged = 0;
  struct winsize size {};
  columns = ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  return columns;
}

bool OnControllingTerminal(int fd) { return isatty(fd) != 0 && tcgetsid(fd) == getsid(0); }

bool SameFile(int a, int b) {
  struct stat first {
  }, second{};
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

static bool NamesUtf8(const char* value) {
  for (const char* p = value; *p != '\0'; ++p) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(p[0]) == 'u' && lower(p[1]) == 't' && lower(p[2]) == 'f') {
      const char* digits = p[3] == '-' ? p + 4 : p + 3;
      if (digits[0] == '8') return true;
    }
  }
  return false;
}

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(name);
    if (value != nullptr && *value != '\0') return NamesUtf8(value);
  }
  return false;
}
