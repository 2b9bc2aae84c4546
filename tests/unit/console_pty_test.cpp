// The console layer on a real terminal: console_driver runs under a
// pseudo-terminal and libvterm plays the screen. Without a terminal it runs
// in a session of its own with pipes for its output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pty_screen.h"

namespace {

using pty_screen::ModeOf;
using pty_screen::SameMode;

// Only a guard against a hung driver, never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(20);
constexpr pty_screen::ScreenShape kScreen = {24, 80, kPatience};

using Environment = std::map<std::string, std::string>;

const Environment kUtf8 = {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}};

void SetEnvironment(const Environment& environment) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "TERM"}) unsetenv(name);
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
}

[[noreturn]] void ExecDriver(const std::string& scenario) {
  execl(CONSOLE_DRIVER, CONSOLE_DRIVER, scenario.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// The driver on a pseudo-terminal, its output fed to an emulated screen.
class PtyRun : public pty_screen::PtyScreen {
 public:
  PtyRun(const std::string& scenario, const Environment& environment, const std::string& outputFile = "")
      : PtyScreen(kScreen, "", [&] {
          SetEnvironment(environment);
          if (!outputFile.empty()) {
            const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            close(fd);
          }
          ExecDriver(scenario);
        }) {}

  std::string Row(int row) const { return PtyScreen::Row(row).text; }
  bool Bold(int row, int col) const { return Cell(row, col).attrs.bold != 0; }
};

// The driver without a controlling terminal: output through pipes.
struct PipeResult {
  int code = -1;
  std::string out;
  std::string err;
};

PipeResult RunWithoutTerminal(const std::string& scenario, bool closeOutput = false, int signalAfterStart = 0,
                              const std::string& startMarker = "") {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  // A closed output has no reader from the start: closed after the fork, the
  // driver could write into the pipe before it is gone.
  if (closeOutput) close(out[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!closeOutput) close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    SetEnvironment(kUtf8);
    ExecDriver(scenario);
  }
  close(out[1]);
  close(err[1]);
  PipeResult result;
  bool signalled = signalAfterStart == 0;
  struct pollfd watched[2] = {{closeOutput ? -1 : out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while ((watched[0].fd >= 0 || watched[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
    if (poll(watched, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (watched[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(watched[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(watched[i].fd);
        watched[i].fd = -1;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
      }
    }
    if (!signalled && result.err.find(startMarker) != std::string::npos) {
      kill(pid, signalAfterStart);
      signalled = true;
    }
  }
  int status = 0;
  if (watched[0].fd >= 0 || watched[1].fd >= 0) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return result;
}

TEST(ConsolePty, RawModeWhileRunningAndRestoredAtEveryStop) {
  struct Case {
    const char* scenario;
    const char* marker;  // on the screen once the driver runs
    std::function<void(PtyRun&)> stop;
    int code;
    bool waits = true;  // still running at the marker, so its mode can be seen
  };
  const std::vector<Case> cases = {
      {"keys", "ready", [](PtyRun& run) { run.Send("q"); }, 0},
      {"poll", "polling", [](PtyRun& run) { run.Send("\x1b"); }, 0},
      {"poll", "polling", [](PtyRun& run) { kill(run.pid(), SIGTERM); }, 255},
      {"fatal", "before", [](PtyRun&) {}, 5, false},
  };
  for (const Case& c : cases) {
    PtyRun run(c.scenario, kUtf8);
    ASSERT_TRUE(run.PumpUntilRaw(c.marker)) << c.scenario;
    if (c.waits) {
      const struct termios running = ModeOf(run.master());
      EXPECT_EQ(running.c_lflag & (ICANON | ECHO | IEXTEN), 0u) << c.scenario;
      // Of the signal characters only the suspend character is left.
      EXPECT_EQ(running.c_cc[VINTR], _POSIX_VDISABLE) << c.scenario;
      EXPECT_EQ(running.c_cc[VQUIT], _POSIX_VDISABLE) << c.scenario;
      EXPECT_EQ(running.c_cc[VSUSP], run.found().c_cc[VSUSP]) << c.scenario;
      EXPECT_EQ(running.c_iflag & (IXON | ICRNL), 0u) << c.scenario;
      EXPECT_EQ(running.c_cc[VMIN], 1) << c.scenario;
    }
    EXPECT_TRUE(run.found().c_lflag & ICANON) << "the pty starts in line mode";
    c.stop(run);
    EXPECT_EQ(run.Finish(), c.code) << c.scenario;
    EXPECT_TRUE(SameMode(ModeOf(run.master()), run.found())) << c.scenario << ": mode not restored";
  }
}

// Another program on the terminal (a pager started with tx) set a mode of
// its own while tx ran: it is that program's to put back, not tx's.
TEST(ConsolePty, AModeSetByAnotherProgramDuringTheRunIsLeftAsItIs) {
  PtyRun run("poll", kUtf8);
  ASSERT_TRUE(run.PumpUntilRaw("polling"));
  struct termios other = run.found();
  other.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(tcsetattr(run.master(), TCSANOW, &other), 0);
  kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.Finish(), 255);
  EXPECT_TRUE(SameMode(ModeOf(run.master()), other));
}

TEST(ConsolePty, KeysOfTheTerminalBecomePcKeyCodes) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {" ", {"K 32"}},
      {"\x03", {"K 3"}},   // Ctrl-C is a key, not a signal
      {"\x1c", {"K 28"}},  // so is Ctrl-backslash
      {"\x13", {"K 19"}},  // Ctrl-S is a key, not flow control
      {"\r", {"K 13"}},    // Enter stays CR
      {"\x1b", {"K 27"}},  // a lone Esc, decided after a short wait
      {"\x1b[A", {"K 0 72"}},
      {"\x1bOA", {"K 0 72"}},
      {"\x1bOP", {"K 0 59"}},
      {"\x1b[24~", {"K 0 134"}},
      {"\x1b[[A", {"K 0 59"}},
      {"\x1b[6~", {"K 0 81"}},
      {"\x1b[99~", {"K 0 0"}},
      {"\x1bx", {"K 27", "K 120"}},  // Esc typed ahead of x
      {"\xe2\x89\xa1", {"K 240"}},   // ≡ typed on a UTF-8 terminal
  };
  PtyRun run("keys", kUtf8);
  ASSERT_TRUE(run.PumpUntilRaw("ready\r"));
  size_t seen = run.raw().size();
  for (const Case& c : cases) {
    run.Send(c.bytes);
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\r\r\n";  // the pty adds a CR to each LF
    ASSERT_TRUE(run.PumpUntil([&] { return run.raw().find(expected, seen) != std::string::npos; }))
        << "after sending " << c.bytes.substr(c.bytes[0] == 0x1b ? 1 : 0) << ": " << run.raw().substr(seen);
    EXPECT_EQ(run.raw().substr(seen), expected);
    seen = run.raw().size();
  }
  run.Send("q");
  EXPECT_EQ(run.Finish(), 0);
}

TEST(ConsolePty, ScreenOperationsAndCodePage437OnUtf8Terminal) {
  PtyRun run("screen", kUtf8);
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(run.Row(0), "BRIGHT normal");
  for (int col = 0; col < 6; ++col) EXPECT_TRUE(run.Bold(0, col)) << col;
  for (int col = 6; col < 13; ++col) EXPECT_FALSE(run.Bold(0, col)) << col;
  EXPECT_EQ(run.Row(1), "ab") << "clear to end of line left the X";
  EXPECT_EQ(run.Row(2), "≡»«|");
  // The escape, bell, carriage return and DEL of data are glyphs: the
  // screen was not cleared and the line was not overwritten.
  EXPECT_EQ(run.Row(3), "A←[2JB•C♪D⌂|");
  EXPECT_EQ(run.Row(4), "n=   -42  |");
  EXPECT_EQ(run.Row(5), "done");
}

TEST(ConsolePty, TerminalWithoutUtf8GetsSafeAsciiStandIns) {
  PtyRun run("screen", {{"TERM", "xterm"}, {"LANG", "C"}});
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(run.Row(0), "BRIGHT normal");
  EXPECT_EQ(run.Row(2), "=><|");
  EXPECT_EQ(run.Row(3), "A?[2JB?C?D?|");
  for (char c : run.raw()) EXPECT_NE(c, '\x07');
}

TEST(ConsolePty, DumbTerminalGetsNoEscapeSequences) {
  PtyRun run("screen", {{"TERM", "dumb"}, {"LANG", "C.UTF-8"}});
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(run.raw().find('\x1b'), std::string::npos);
  EXPECT_EQ(run.Row(5), "done");
}

TEST(ConsolePty, ResultsAndScreenTextReachTheTerminalInProgramOrder) {
  PtyRun run("channels", kUtf8);
  EXPECT_EQ(run.Finish(), 0);
  const std::vector<std::string> expected = {"terminal", "result 1 ≡", "screen 1 ≡", "result 2", "screen 2"};
  for (int row = 0; row < 5; ++row) EXPECT_EQ(run.Row(row), expected[static_cast<size_t>(row)]);
  EXPECT_TRUE(run.Bold(4, 0));
}

TEST(ConsolePty, RedirectedResultsGoPlainToTheFileAndScreenTextStays) {
  const std::string file = testing::TempDir() + "console_pty_results.txt";
  PtyRun run("channels", kUtf8, file);
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(run.Row(0), "screen 1 ≡");
  EXPECT_EQ(run.Row(1), "screen 2");
  FILE* f = fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string content;
  char buffer[256];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) content.append(buffer, n);
  fclose(f);
  unlink(file.c_str());
  EXPECT_EQ(content, "redirected\r\nresult 1 \xF0\r\nresult 2\r\n");
}

const char* const kPauseText = "≡≡≡ P a u s e ≡≡≡   Press a key to continue";

TEST(ConsolePty, SpacePausesAKeyResumesEscapeStops) {
  PtyRun run("poll", kUtf8);
  ASSERT_TRUE(run.PumpUntilRaw("polling"));
  run.Send(" ");
  ASSERT_TRUE(run.PumpUntilRow(1, kPauseText));
  run.Send("a");
  ASSERT_TRUE(run.PumpUntil([&] { return run.Row(1).empty(); })) << "pause text not cleared";
  run.Send("\x13");  // Ctrl-S pauses as well
  ASSERT_TRUE(run.PumpUntilRow(1, kPauseText));
  run.Send("\x1b");  // Escape during the pause ends the run
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(run.Row(1), "summary ran");
}

TEST(ConsolePty, FunctionKeyFlashesThePauseAndCtrlCStops) {
  PtyRun run("poll", kUtf8);
  ASSERT_TRUE(run.PumpUntilRaw("polling"));
  const size_t before = run.raw().size();
  run.Send("\x1bOP");  // F1: 0 pauses, its scan code ends the pause at once
  ASSERT_TRUE(run.PumpUntil([&] { return run.raw().find("Press a key", before) != std::string::npos; }));
  ASSERT_TRUE(run.PumpUntil([&] { return run.Row(1).empty(); }));
  run.Send("q");  // consumed without effect
  run.Send("\x03");
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(run.Row(1), "summary ran");
}

TEST(ConsolePty, BreakRequestShowsCaretCAndStopsWith255) {
  for (const bool inPause : {false, true}) {
    PtyRun run("poll", kUtf8);
    ASSERT_TRUE(run.PumpUntilRaw("polling"));
    if (inPause) {
      run.Send(" ");
      ASSERT_TRUE(run.PumpUntilRow(1, kPauseText));
    }
    kill(run.pid(), inPause ? SIGINT : SIGTERM);
    EXPECT_EQ(run.Finish(), 255) << inPause;
    EXPECT_NE(run.raw().find("^C\r"), std::string::npos) << inPause;
    EXPECT_NE(run.raw().find("summary ran"), std::string::npos) << "the exit action runs at a break";
  }
}

TEST(ConsoleWithoutTerminal, ConsoleTextGoesPlainToStandardError) {
  const PipeResult r = RunWithoutTerminal("channels");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "redirected\r\nresult 1 \xF0\r\nresult 2\r\n");
  EXPECT_EQ(r.err, "screen 1 \xF0\r\nscreen 2\r\n");
}

TEST(ConsoleWithoutTerminal, BreakStillCountsAsAWaitingKey) {
  const PipeResult r = RunWithoutTerminal("poll", false, SIGTERM, "polling");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "polling\r\n^C\r\nsummary ran\r\n");
}

TEST(ConsoleWithoutTerminal, OnlyTheLinesThatStayOnAScreenReachStandardError) {
  const PipeResult r = RunWithoutTerminal("progress");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "banner\r\nError 161 reading C:\\B\r\nArchive C:\\Q.ZIP\r\n\r\n");
}

TEST(ConsoleWithoutTerminal, FatalErrorRunsTheExitActionThenReportsOnBothChannels) {
  const PipeResult r = RunWithoutTerminal("fatal");
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.out, "before\r\nsummary ran\r\nRuntime error 5 at Test.\r\n");
  EXPECT_EQ(r.err, "Runtime error 5 at Test.\r\n");  // the output that failed may be where nobody looks
}

TEST(ConsoleWithoutTerminal, FatalErrorInsideTheExitActionDoesNotRunItAgain) {
  const PipeResult r = RunWithoutTerminal("fatal-in-action");
  EXPECT_EQ(r.code, 101);
  EXPECT_EQ(r.out, "1\r\nRuntime error 101 at Summary.\r\n");
}

TEST(ConsoleWithoutTerminal, WriteToAClosedPipeEndsAsSigpipeDoes) {
  const PipeResult r = RunWithoutTerminal("channels", true);
  EXPECT_EQ(r.code, 1000 + SIGPIPE);
  EXPECT_EQ(r.err.find("Runtime error"), std::string::npos);
}

}  // namespace
