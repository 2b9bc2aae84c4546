// The console experience of the real tx: it runs under a pseudo-terminal
// (80x25, xterm, UTF-8) on temporary drive trees, libvterm plays the screen
// (with the lines scrolled off the top kept as a transcript), and keys are
// either typed ahead before tx starts or sent while its walk runs.
//
// Keys sent while the walk runs: the walk of the large tree writes far more
// on the screen than the pseudo-terminal holds, so once the test stops
// reading, tx blocks on its screen output; whatever the test sends then
// arrives while the walk is still under way.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pty_screen.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 25;
constexpr int kColumns = 80;
// Only a guard against a hung tx, never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(60);

const std::string kBanner = "Trovex 1.0 - finds files on disks and inside archives";
const std::string kPauseText = "≡≡≡ P a u s e ≡≡≡   Press a key to continue";
constexpr int kPauseLength = 43;
constexpr int kLargeTreeDirectories = 1200;

using pty_screen::ModeOf;
using pty_screen::SameMode;
using pty_screen::ScreenLine;

bool HaveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// A drive tree of its own under the test's temporary directory.
class TempTree {
 public:
  TempTree() {
    std::string pattern = testing::TempDir() + "tx_screen_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    root_ = pattern;
  }
  ~TempTree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void Put(const std::string& relative, const std::string& content) const {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void Dir(const std::string& relative) const { fs::create_directories(root_ / relative); }
  const fs::path& root() const { return root_; }
  std::string Drives() const { return "C=" + root_.string(); }

 private:
  fs::path root_;
};

// The tree of most tests: a match on disk in the root and in DOCS, an
// archive with one matching entry, and a last directory without matches.
void MakeSmallTree(const TempTree& tree) {
  tree.Put("A.DOC", "hello\n");
  tree.Put("NOTES.TXT", "not wanted\n");
  tree.Put("DOCS/B.DOC", "b\n");
  tree.Put("ZEMPTY/X.TXT", "x\n");
  tree.Put("pack/IN.DOC", "inside\n");
  tree.Put("pack/IN.TXT", "inside too\n");
  const std::string zip = "cd '" + (tree.root() / "pack").string() + "' && zip -q -X ../PACK.ZIP IN.DOC IN.TXT";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  fs::remove_all(tree.root() / "pack");
}

// Many directories, each with one match named after it: D0042\F0042.DOC.
void MakeLargeTree(const TempTree& tree) {
  char name[32];
  for (int i = 0; i < kLargeTreeDirectories; ++i) {
    std::snprintf(name, sizeof name, "D%04d/F%04d.DOC", i, i);
    tree.Put(name, "x");
  }
}

struct Launch {
  std::vector<std::string> args = {};
  std::string drives = {};
  std::string typedAhead = {};  // keys waiting in the terminal before tx starts
  std::string outputFile = {};  // standard output redirected there; the terminal stays the console
  // A shell command reading tx's standard output through a pipe ("less"),
  // started with tx as one job; tx's exit code goes to exitFile.
  std::string pipeTo = {};
  std::string exitFile = {};
  int columns = kColumns;
  rlim_t addressSpace = RLIM_INFINITY;  // a limit of the memory tx may map
};

void SetTxEnvironment(const std::string& drives) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANGUAGE"}) unsetenv(name);
  setenv("LANG", "C.UTF-8", 1);
  setenv("TERM", "xterm", 1);
  setenv("TZ", "UTC", 1);
  setenv("TROVEX_DRIVES", drives.c_str(), 1);
}

// The real tx on a pseudo-terminal, its output fed to an emulated screen.
class TxOnPty : public pty_screen::PtyScreen {
 public:
  explicit TxOnPty(const Launch& launch)
      : PtyScreen({kRows, launch.columns, kPatience}, launch.typedAhead, [&] {
          SetTxEnvironment(launch.drives);
          const struct rlimit memory { launch.addressSpace, launch.addressSpace };
          setrlimit(RLIMIT_AS, &memory);
          if (!launch.outputFile.empty()) {
            const int fd = open(launch.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            close(fd);
          }
          // The shells of a pipeline outlive a Ctrl-C, as an interactive one does.
          const std::string pipeline =
              "trap : INT; { trap : INT; \"$0\" \"$@\"; echo $? > '" + launch.exitFile + "'; } | " + launch.pipeTo;
          std::vector<char*> argv;
          if (!launch.pipeTo.empty()) {
            for (const char* word : {"/bin/sh", "-c", pipeline.c_str()}) argv.push_back(const_cast<char*>(word));
          }
          argv.push_back(const_cast<char*>(TX_BINARY));
          for (const std::string& arg : launch.args) argv.push_back(const_cast<char*>(arg.c_str()));
          argv.push_back(nullptr);
          execv(argv.front(), argv.data());
        }) {}
};

// An expected screen line: the exact text, or a prefix when it ends in '*';
// and whether it shows in bright video.
struct Expected {
  std::string text;
  bool bright = false;
};

void ExpectLines(const std::vector<ScreenLine>& lines, const std::vector<Expected>& expected) {
  ASSERT_EQ(lines.size(), expected.size()) << [&] {
    std::string shown;  // the end of the screen, where a difference shows first
    for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i)
      shown += "|" + lines[i].text + "\n";
    return shown;
  }();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& want = expected[i].text;
    if (!want.empty() && want.back() == '*') {
      EXPECT_EQ(lines[i].text.substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << "line " << i;
    } else {
      EXPECT_EQ(lines[i].text, want) << "line " << i;
    }
    if (expected[i].bright) {
      EXPECT_TRUE(lines[i].AllBold()) << "line " << i << " should be bright: " << lines[i].text;
    } else {
      EXPECT_FALSE(lines[i].AnyBold()) << "line " << i << " should be normal: " << lines[i].text;
    }
  }
}

const std::vector<std::string> kDirectoryHeaders = {"*.DOC", "/b-", "/rC:\\"};

// The small tree searched with directory headers (/b-), on the console.
const std::vector<Expected> kHeadedSearchScreen = {
    {kBanner},
    {""},
    {"Archive C:\\PACK.ZIP", true},
    {"File name                      Methd UnpSize  PakSize Prct    Date    Time"},
    {"------------------------------ ----- -------  ------- ----  --------- -----"},
    {"IN.DOC                         Stord       7        7 100%  *"},
    {""},
    {"Directory C:\\", true},
    {"File name       Size     Date     Time"},
    {"------------  -------  ---------  -----"},
    {"A.DOC               6  *"},
    {""},
    {"Directory C:\\DOCS", true},
    {"File name       Size     Date     Time"},
    {"------------  -------  ---------  -----"},
    {"B.DOC               2  *"},
    {""},
    {"   3 files founds"},
};

#define REQUIRE_ZIP() \
  if (!HaveTool("zip")) GTEST_SKIP() << "zip is not installed"

TEST(TxScreen, HeadingsStayBrightResultsAreNormalAndTheSummaryTakesTheProgressLinesPlace) {
  REQUIRE_ZIP();
  TempTree tree;
  MakeSmallTree(tree);
  TxOnPty run({kDirectoryHeaders, tree.Drives()});
  EXPECT_EQ(run.Finish(), 0);
  // The last directory, ZEMPTY, has no match: its progress line is gone,
  // and the screen holds headings and results in program order.
  ExpectLines(run.Transcript(), kHeadedSearchScreen);
  EXPECT_EQ(run.Cursor().row, static_cast<int>(kHeadedSearchScreen.size())) << "a fresh line after the summary";
  EXPECT_EQ(run.Cursor().col, 0);
}

TEST(TxScreen, RedirectedResultsGoToTheFileAndTheScreenKeepsBannerAndAClearedLine) {
  REQUIRE_ZIP();
  TempTree tree;
  MakeSmallTree(tree);
  const std::string file = (tree.root() / "results.txt").string();
  TxOnPty run({kDirectoryHeaders, tree.Drives(), "", file});
  EXPECT_EQ(run.Finish(), 0);

  ExpectLines(run.Transcript(), {{kBanner}});
  EXPECT_EQ(run.Cursor().row, 3) << "the progress line on row 2 cleared, then a fresh line";
  EXPECT_EQ(run.Cursor().col, 0);

  std::ifstream in(file, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content.find('\x1b'), std::string::npos) << "no screen sequence in the file";
  std::vector<std::string> lines;
  for (size_t start = 0; start < content.size();) {
    const size_t end = content.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    std::string line = content.substr(start, end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    start = end + 2;
  }
  // Exactly the results that the console showed, headings included, and
  // nothing of the banner.
  ASSERT_EQ(lines.size(), kHeadedSearchScreen.size() - 2);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& want = kHeadedSearchScreen[i + 2].text;
    if (want.back() == '*') {
      EXPECT_EQ(lines[i].substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << i;
    } else {
      EXPECT_EQ(lines[i], want) << i;
    }
  }
}

TEST(TxScreen, KeysTypedAheadPauseFlashOrAreConsumedAndTheResultsStayComplete) {
  REQUIRE_ZIP();
  struct Case {
    const char* name;
    std::string keys;
    bool holds;    // the pause waits for a key
    bool flashes;  // the pause text shows
  };
  const std::vector<Case> cases = {
      {"Space", " ", true, true},    {"Ctrl-S", "\x13", true, true},
      {"F1", "\x1bOP", false, true},  // 0 pauses, its scan code ends the pause at once
      {"Up", "\x1b[A", false, true}, {"q Enter Tab", "q\r\t", false, false},
  };
  TempTree tree;
  MakeSmallTree(tree);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxOnPty run({kDirectoryHeaders, tree.Drives(), c.keys});
    if (c.holds) {
      // Over the first progress line, at the cursor.
      ASSERT_TRUE(run.PumpUntilCursorRow(kPauseText)) << run.CursorRow().text;
      EXPECT_EQ(run.Cursor().row, 2);
      EXPECT_EQ(run.Cursor().col, kPauseLength);
      run.Send("A");
    }
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_EQ(run.raw().find("Press a key") != std::string::npos, c.flashes);
    ExpectLines(run.Transcript(), kHeadedSearchScreen);
  }
}

TEST(TxScreen, EscapeOrCtrlCInThePauseStopsWithCodeZeroAndTheSummary) {
  TempTree tree;
  tree.Put("A.DOC", "a");
  for (const std::string key : {"\x1b", "\x03"}) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    TxOnPty run({{"*.DOC", "/rC:\\"}, tree.Drives(), " "});
    ASSERT_TRUE(run.PumpUntilCursorRow(kPauseText));
    run.Send(key);
    EXPECT_EQ(run.Finish(), 0);
    // The pause came at the first look, before any match.
    ExpectLines(run.Transcript(), {{kBanner}, {""}, {"No file found."}});
    EXPECT_TRUE(SameMode(ModeOf(run.master()), run.found())) << "terminal mode not restored";
  }
}

int CountMatchesOfLargeTree(const std::vector<std::string>& lines) {
  int count = 0;
  for (const std::string& line : lines) {
    if (line.size() > 9 && line[0] == 'F' && line.compare(5, 4, ".DOC") == 0) ++count;
  }
  return count;
}

// The count of the summary's disk line ("  41 files on disk ..."); -1 without one.
int DiskFilesInSummary(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.find(" on disk ") != std::string::npos) return std::atoi(line.c_str());
  }
  return -1;
}

TEST(TxScreen, EscapeOrBreakDuringTheWalkStopsWithTheSummaryOfWhatWasFound) {
  struct Case {
    const char* name;
    std::function<void(TxOnPty&)> stop;
    int code;
    bool caret;
  };
  const std::vector<Case> cases = {
      {"Escape", [](TxOnPty& run) { run.Send("\x1b"); }, 0, false},
      {"Ctrl-C", [](TxOnPty& run) { run.Send("\x03"); }, 0, false},
      {"SIGINT", [](TxOnPty& run) { kill(run.pid(), SIGINT); }, 255, true},
      {"SIGTERM", [](TxOnPty& run) { kill(run.pid(), SIGTERM); }, 255, true},
      {"SIGHUP", [](TxOnPty& run) { kill(run.pid(), SIGHUP); }, 255, true},
  };
  TempTree tree;
  MakeLargeTree(tree);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxOnPty run({{"*.DOC", "/f", "/rC:\\"}, tree.Drives()});
    ASSERT_TRUE(run.PumpUntilRaw("F0003.DOC"));
    // No more reading for now: tx soon blocks on its screen output, so the
    // stop arrives in the middle of the walk.
    c.stop(run);
    EXPECT_EQ(run.Finish(), c.code);
    const std::vector<std::string> lines = run.TranscriptTexts();
    const int listed = CountMatchesOfLargeTree(lines);
    const int counted = DiskFilesInSummary(lines);
    EXPECT_GT(listed, 0);
    EXPECT_LT(listed, kLargeTreeDirectories) << "the walk ended before the stop";
    // A match taken into the table but not yet listed still counts.
    EXPECT_GE(counted, listed);
    EXPECT_LE(counted, listed + 1);
    bool caretSeen = false;
    for (const std::string& line : lines) caretSeen = caretSeen || line.rfind("^C", 0) == 0;
    EXPECT_EQ(caretSeen, c.caret);
    EXPECT_TRUE(SameMode(ModeOf(run.master()), run.found())) << "terminal mode not restored";
  }
}

TEST(TxScreen, PauseAndTwoCodeKeysDuringTheWalkLeaveTheResultsComplete) {
  struct Case {
    const char* name;
    std::string keys;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"Space", " ", true},
      {"F1", "\x1bOP", false},
      {"Up", "\x1b[A", false},
  };
  TempTree tree;
  MakeLargeTree(tree);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxOnPty run({{"*.DOC", "/rC:\\"}, tree.Drives()});
    ASSERT_TRUE(run.PumpUntilRaw("F0003.DOC"));
    const size_t sent = run.raw().size();
    run.Send(c.keys);  // while tx is blocked on its screen output
    if (c.holds) {
      ASSERT_TRUE(run.PumpUntilCursorRow(kPauseText)) << run.CursorRow().text;
      EXPECT_EQ(run.Cursor().col, kPauseLength);
      run.Send("A");
    }
    // A two-code key ends its own pause: tx finishes with no further key.
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_NE(run.raw().find("Press a key to continue", sent), std::string::npos) << "no pause text shown";
    const std::vector<std::string> lines = run.TranscriptTexts();
    EXPECT_EQ(CountMatchesOfLargeTree(lines), kLargeTreeDirectories);
    for (const std::string& line : lines) EXPECT_EQ(line.find("P a u s e"), std::string::npos) << line;
  }
}

// Space over a long walk whose progress lines are longer than the pause
// text: the pause text stands alone on its rows, at any width of the
// screen, also where the two wrap onto a second row.
TEST(TxScreen, ThePauseTextLeavesNothingOfTheProgressLineBehindIt) {
  TempTree tree;
  const std::string parent = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/";  // "Directory C:\...\D0042": 63 columns
  char name[32];
  for (int i = 0; i < kLargeTreeDirectories; ++i) {
    std::snprintf(name, sizeof name, "D%04d/F%04d.DOC", i, i);
    tree.Put(parent + name, "x");
  }
  const std::string results = (tree.root() / "results.txt").string();
  for (const int columns : {120, 80, 40}) {
    SCOPED_TRACE(columns);
    Launch launch{{"*.DOC", "/rC:\\AAAAAAAA"}, tree.Drives()};
    launch.outputFile = results;  // the screen shows the progress lines only
    launch.columns = columns;
    TxOnPty run(launch);
    ASSERT_TRUE(run.PumpUntilRaw("D0003"));
    run.Send(" ");                              // while tx is blocked on its screen output
    ASSERT_TRUE(run.PumpUntilRaw("continue"));  // then tx waits for a key
    const int first = run.Cursor().row - kPauseLength / columns;
    std::string shown;
    for (int row = first; row < kRows; ++row) shown += run.Row(row).text;
    EXPECT_EQ(shown, kPauseText);
    run.Send("A");
    EXPECT_EQ(run.Finish(), 0);
  }
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A pager reading the results starts with tx on the same terminal, sets a
// mode of its own and puts back the one it found when it quits. Half the
// runs quit while tx still writes (it then stops on the closed pipe), half
// after tx ended; the terminal's mode must be the one it had before, always.
TEST(TxScreen, APagerReadingTheResultsGetsTheTerminalBackAsItWasFound) {
  if (!HaveTool("less") || !HaveTool("more")) GTEST_SKIP() << "less or more is not installed";
  constexpr int kRunsEach = 10;
  TempTree large;
  MakeLargeTree(large);
  TempTree small;
  small.Put("A.DOC", "a");
  const std::string exitFile = (small.root() / "tx.exit").string();
  int runs = 0;
  std::vector<std::string> spoiled;
  for (const std::string pager : {"LESS= LESSHISTFILE=- less", "more"}) {
    for (const TempTree* tree : {&large, &small}) {
      for (int i = 0; i < kRunsEach; ++i) {
        TxOnPty run({{"*.DOC", "/rC:\\"}, tree->Drives(), "", "", pager, exitFile});
        // Only the pager shows result lines.
        ASSERT_TRUE(run.PumpUntilRaw(tree == &large ? "F0010.DOC" : "A.DOC")) << pager << ": " << run.raw();
        run.Send("q");
        EXPECT_EQ(run.Finish(), 0) << pager;
        ++runs;
        if (!SameMode(ModeOf(run.master()), run.found()))
          spoiled.push_back(pager + (tree == &large ? " large" : " small"));
      }
    }
  }
  EXPECT_TRUE(spoiled.empty()) << spoiled.size() << " of " << runs << " runs left another mode, the first with "
                               << spoiled.front();
}

// With the results in a pipe the terminal keeps its own mode: Space is no
// pause key, and the terminal's Ctrl-C is the break.
TEST(TxScreen, InAPipelineTheTerminalsCtrlCIsTheBreakAndStopsWith255AndTheSummary) {
  TempTree tree;
  MakeLargeTree(tree);
  const fs::path piped = tree.root() / "piped.txt";
  const std::string exitFile = (tree.root() / "tx.exit").string();
  // The reader outlives the Ctrl-C, as a pager does, to take the summary.
  TxOnPty run({{"*.DOC", "/f", "/rC:\\"},
               tree.Drives(),
               "",
               "",
               "(trap '' INT; exec cat > '" + piped.string() + "')",
               exitFile});
  ASSERT_TRUE(run.PumpUntilRaw("C:\\D0003"));
  EXPECT_TRUE(SameMode(ModeOf(run.master()), run.found())) << "tx changed the terminal's mode";
  run.Send(" ");
  // No more reading for now: tx soon blocks on its progress lines, so the
  // break arrives in the middle of the walk.
  run.Send("\x03");
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(FileText(exitFile), "255\n");
  EXPECT_EQ(run.raw().find("P a u s e"), std::string::npos);
  std::vector<std::string> lines;
  const std::string results = FileText(piped);
  for (size_t start = 0, end; (end = results.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(results.substr(start, end - start));
  const int listed = CountMatchesOfLargeTree(lines);
  EXPECT_GT(listed, 0);
  EXPECT_LT(listed, kLargeTreeDirectories) << "the walk ended before the break";
  EXPECT_GE(DiskFilesInSummary(lines), listed);
  EXPECT_TRUE(SameMode(ModeOf(run.master()), run.found()));
}

// An interactive shell with job control on the pseudo-terminal, to run tx
// in the foreground. dash keeps no terminal mode of its own: the mode while
// tx is stopped is the one tx left.
class ShellOnPty : public pty_screen::PtyScreen {
 public:
  explicit ShellOnPty(const std::string& drives)
      : PtyScreen({kRows, kColumns, kPatience}, "", [&] {
          SetTxEnvironment(drives);
          setenv("PS1", "$ ", 1);
          unsetenv("ENV");
          execl("/bin/dash", "dash", "-i", static_cast<char*>(nullptr));
        }) {}
  bool PumpUntilPrompt() { return PumpUntilCursorRow("$"); }
  void Type(const std::string& line) { Send(line + "\r"); }
};

TEST(TxScreen, SuspendStopsTxWithTheModePutBackAndTheLineTidyAndFgGoesOnWithTheWholeOutput) {
  if (!HaveTool("dash")) GTEST_SKIP() << "dash is not installed";
  struct Case {
    const char* name;
    std::function<void(ShellOnPty&)> stop;
    bool toFile = false;
    bool inPause = false;
  };
  const std::vector<Case> cases = {
      {"the suspend key", [](ShellOnPty& shell) { shell.Send("\x1a"); }},
      {"SIGTSTP from outside", [](ShellOnPty& shell) { kill(tcgetpgrp(shell.master()), SIGTSTP); }, true},
      {"the suspend key in the pause", [](ShellOnPty& shell) { shell.Send("\x1a"); }, false, true},
  };
  TempTree tree;
  MakeLargeTree(tree);
  const std::string tx = std::string("'") + TX_BINARY + "' '*.DOC' '/rC:\\'";
  const fs::path expected = tree.root() / "expected.txt";
  const fs::path out = tree.root() / "out.txt";
  ASSERT_EQ(std::system(("TZ=UTC TROVEX_DRIVES='" + tree.Drives() + "' setsid " + tx + " > '" + expected.string() +
                         "' 2>/dev/null")
                            .c_str()),
            0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellOnPty shell(tree.Drives());
    ASSERT_TRUE(shell.PumpUntilPrompt());
    const struct termios shellMode = ModeOf(shell.master());
    shell.Type(tx + (c.toFile ? " > '" + out.string() + "'" : ""));
    ASSERT_TRUE(shell.PumpUntilRaw("C:\\D0003"));
    if (c.inPause) {
      shell.Send(" ");
      ASSERT_TRUE(shell.PumpUntilCursorRow(kPauseText));
    }
    // While tx blocks on its screen output, so that the stop comes in the
    // middle of the walk.
    c.stop(shell);
    ASSERT_TRUE(shell.PumpUntilPrompt()) << shell.CursorRow().text;
    EXPECT_TRUE(SameMode(ModeOf(shell.master()), shellMode)) << "the mode while stopped is not the shell's";
    int stoppedRow = -1;
    for (int row = 0; row < kRows; ++row) {
      const ScreenLine line = shell.Row(row);
      EXPECT_NE(line.text.rfind("C:\\D", 0), 0u) << "a progress line left on row " << row;
      if (line.text.find("Stopped") != std::string::npos) stoppedRow = row;
    }
    ASSERT_GE(stoppedRow, 0) << "no message of the shell";
    EXPECT_FALSE(shell.Row(stoppedRow).AnyBold()) << "the shell writes in bright video";
    if (c.inPause) {
      EXPECT_EQ(shell.Row(stoppedRow - 1).text, kPauseText) << "the pause text stays above the shell's lines";
    }

    const size_t resumed = shell.raw().size();
    shell.Type("fg");
    if (c.inPause) {
      ASSERT_TRUE(shell.PumpUntilCursorRow(kPauseText)) << "the pause is shown again";
      EXPECT_EQ(shell.Cursor().col, kPauseLength);
      shell.Send("A");
    }
    ASSERT_TRUE(shell.PumpUntil([&] { return shell.raw().find("$ ", resumed) != std::string::npos; }))
        << "no prompt after tx: " << testing::PrintToString(shell.raw().substr(shell.raw().size() - 300));
    EXPECT_TRUE(SameMode(ModeOf(shell.master()), shellMode));
    shell.Type("exit");
    EXPECT_EQ(shell.Finish(), 0);
    if (c.toFile) {
      EXPECT_EQ(FileText(out), FileText(expected));
    } else {
      const std::vector<std::string> lines = shell.TranscriptTexts();
      EXPECT_EQ(CountMatchesOfLargeTree(lines), kLargeTreeDirectories);
      for (const std::string& line : lines) EXPECT_NE(line.rfind("C:\\D", 0), 0u) << "a progress line left: " << line;
    }
  }
}

TEST(TxScreen, FatalErrorStillRestoresTheTerminalAndIsSaidOnIt) {
  TempTree tree;
  tree.Put("A.DOC", "a");
  // Standard output on a full device: the results cannot be written.
  TxOnPty run({{"*.DOC", "/rC:\\"}, tree.Drives(), "", "/dev/full"});
  EXPECT_EQ(run.Finish(), 101);
  EXPECT_TRUE(SameMode(ModeOf(run.master()), run.found())) << "terminal mode not restored";
  const std::vector<std::string> lines = run.TranscriptTexts();
  EXPECT_EQ(lines.front(), kBanner);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Runtime error 101 at Write. (No space left on device)"), lines.end())
      << lines.back();
}

// Memory that runs out is the stop with error 8 after the summary; with the
// results on the screen its line shows once, the console's copy left out.
TEST(TxScreen, MemoryThatRunsOutStopsWithError8AndSaysItOnce) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime maps far more than the limit";
#endif
  TempTree tree;
  tree.Put("A.DOC", "a");
  tree.Dir("MANY");
  for (int i = 0; i < 20000; ++i) tree.Put("MANY/a long name that needs an alias " + std::to_string(i), "");
  Launch launch{{"*.DOC", "/f", "/rC:\\"}, tree.Drives()};
  launch.addressSpace = rlim_t{6} << 20;
  TxOnPty run(launch);
  EXPECT_EQ(run.Finish(), 8);
  EXPECT_TRUE(SameMode(ModeOf(run.master()), run.found())) << "terminal mode not restored";
  const std::vector<std::string> lines = run.TranscriptTexts();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].substr(0, 20), "   1 file on disk   ");
  EXPECT_EQ(lines.back(), "Runtime error 8 at Allocate.");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Runtime error 8 at Allocate."), 1);
}

TEST(TxScreen, BreakDuringThePauseShowsCaretCAfterThePauseText) {
  TempTree tree;
  tree.Put("A.DOC", "a");
  TxOnPty run({{"*.DOC", "/rC:\\"}, tree.Drives(), " "});
  ASSERT_TRUE(run.PumpUntilCursorRow(kPauseText));
  kill(run.pid(), SIGINT);
  EXPECT_EQ(run.Finish(), 255);
  const std::vector<std::string> lines = run.TranscriptTexts();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], kPauseText + "^C");
  EXPECT_EQ(lines[3], "No file found.");
  EXPECT_TRUE(SameMode(ModeOf(run.master()), run.found()));
}

TEST(TxScreen, ResultsReachTheScreenInProgramOrderWithTheProgressLines) {
  TempTree tree;
  MakeLargeTree(tree);
  TxOnPty run({{"*.DOC", "/b-", "/rC:\\"}, tree.Drives()});
  EXPECT_EQ(run.Finish(), 0);
  // Each directory's heading is followed by its own table, for every one of
  // them: no result line ever overtakes or trails a screen line.
  std::vector<Expected> expected = {{kBanner}, {""}};
  char name[32];
  for (int i = 0; i < kLargeTreeDirectories; ++i) {
    std::snprintf(name, sizeof name, "Directory C:\\D%04d", i);
    expected.push_back({name, true});
    expected.push_back({"File name       Size     Date     Time"});
    expected.push_back({"------------  -------  ---------  -----"});
    std::snprintf(name, sizeof name, "F%04d.DOC           1  *", i);
    expected.push_back({name});
    expected.push_back({""});
  }
  expected.pop_back();  // the transcript ends with the last line that shows
  ExpectLines(run.Transcript(), expected);
}

TEST(TxScreen, EveryNameKeepsTheLinesOfDirectoriesWithoutMatchesWithoutItTheSummaryReplacesThem) {
  REQUIRE_ZIP();
  TempTree tree;
  MakeSmallTree(tree);
  for (const bool everyName : {false, true}) {
    SCOPED_TRACE(everyName);
    // Drive D is not in the drive table: it cannot be entered.
    std::vector<std::string> args = {"*.DOC", "/lCD"};
    if (everyName) args.push_back("/e");
    TxOnPty run({args, tree.Drives()});
    EXPECT_EQ(run.Finish(), 0);
    std::vector<Expected> expected = {
        {kBanner},
        {""},
        {"Archive C:\\PACK.ZIP", true},
        {"File name                      Methd UnpSize  PakSize Prct    Date    Time"},
        {"------------------------------ ----- -------  ------- ----  --------- -----"},
        {"IN.DOC                         *"},
        {""},
        {"A.DOC               6  *"},
        {""},
        {"B.DOC               2  *"},
        {""},
    };
    if (everyName) {
      expected.push_back({"Directory C:\\ZEMPTY", true});
      expected.push_back({"Invalid directory D:\\", true});
    }
    expected.push_back({"   3 files founds"});
    ExpectLines(run.Transcript(), expected);
  }
}

TEST(TxScreen, AnArchiveThatEndsAtDamageIsNamedBrightBehindWhatItListed) {
  REQUIRE_ZIP();
  TempTree tree;
  tree.Put("A.DOC", "hello\n");
  tree.Put("pack/IN.DOC", "inside\n");
  tree.Put("pack/IN.TXT", "inside too\n");
  const std::string zip = "cd '" + (tree.root() / "pack").string() + "' && zip -q -X ../CUT.ZIP IN.DOC IN.TXT";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  fs::remove_all(tree.root() / "pack");
  // Cut inside the second local header: the first entry is whole.
  const fs::path cut = tree.root() / "CUT.ZIP";
  std::string bytes;
  {
    std::ifstream in(cut, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  fs::resize_file(cut, bytes.find("PK\3\4", 4) + 10);
  tree.Put("EMPTY.ZIP", "");
  TxOnPty run({{"*.DOC", "/lC"}, tree.Drives()});
  EXPECT_EQ(run.Finish(), 0);
  ExpectLines(run.Transcript(), {
                                    {kBanner},
                                    {""},
                                    {"Archive C:\\CUT.ZIP", true},
                                    {"File name                      Methd UnpSize  PakSize Prct    Date    Time"},
                                    {"------------------------------ ----- -------  ------- ----  --------- -----"},
                                    {"IN.DOC                         *"},
                                    {""},
                                    {"Damaged archive C:\\CUT.ZIP", true},
                                    {"Damaged archive C:\\EMPTY.ZIP", true},
                                    {"A.DOC               6  *"},
                                    {""},
                                    {"   2 files founds"},
                                });
}

TEST(TxScreen, ProgressLinesWiderThanTheScreenLeaveNothingBehind) {
  REQUIRE_ZIP();
  TempTree tree;
  // Every directory from the fifth level on has a progress line wider than
  // the screen; so has the heading of the archive at the bottom. The
  // heading of PK.ZIP fills its row to the last column, written over the
  // wider progress line of ABCDEFGH.ZIP, which has no match.
  const std::string seven = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG";
  const std::string deep = seven + "/HHHHHHHH/IIIIIIII/JJJJJJJJ";
  tree.Put(deep + "/K1/X.TXT", "x");
  tree.Put(deep + "/K2/X.DOC", "x");
  tree.Put(deep + "/K3/X.TXT", "x");
  tree.Put("pack/IN.DOC", "inside\n");
  tree.Put("pack/IN.TXT", "inside\n");
  const std::vector<std::string> archives = {seven + "/ABCDEFGH.ZIP IN.TXT", seven + "/PK.ZIP IN.DOC",
                                             deep + "/PACK.ZIP IN.DOC"};
  for (const std::string& archive : archives) {
    const size_t blank = archive.find(' ');
    const std::string zip = "cd '" + (tree.root() / "pack").string() + "' && zip -q -X '" +
                            (tree.root() / archive.substr(0, blank)).string() + "'" + archive.substr(blank);
    ASSERT_EQ(std::system(zip.c_str()), 0);
  }
  fs::remove_all(tree.root() / "pack");
  TxOnPty run({{"*.DOC", "/rC:\\"}, tree.Drives()});
  EXPECT_EQ(run.Finish(), 0);
  const auto dosPath = [](std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return "C:\\" + path;
  };
  const std::string path = dosPath(deep);
  const std::string fullRow = "Archive " + dosPath(seven) + "\\PK.ZIP";
  ASSERT_EQ(fullRow.size(), static_cast<size_t>(kColumns));
  const std::string heading = "Archive " + path + "\\PACK.ZIP";
  // Only the part on the second row is compared: date and time are today's.
  const std::string listed = "X.DOC               1  Mmm dd yy  hh:mm  " + path + "\\K2\\";
  ExpectLines(run.Transcript(), {
                                    {kBanner},
                                    {""},
                                    {fullRow, true},
                                    {"File name                      Methd UnpSize  PakSize Prct    Date    Time"},
                                    {"------------------------------ ----- -------  ------- ----  --------- -----"},
                                    {"IN.DOC                         *"},
                                    {""},
                                    {heading.substr(0, kColumns), true},
                                    {heading.substr(kColumns), true},
                                    {"File name                      Methd UnpSize  PakSize Prct    Date    Time"},
                                    {"------------------------------ ----- -------  ------- ----  --------- -----"},
                                    {"IN.DOC                         *"},
                                    {""},
                                    {"X.DOC               1  *"},
                                    {listed.substr(kColumns)},
                                    {""},
                                    {"   3 files founds"},
                                });
}

TEST(TxScreen, KindOfASelfExtractorShowsInItsHeadingOnTheScreenOnly) {
  REQUIRE_ZIP();
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  TempTree tree;
  tree.Put("pack/IN.DOC", "inside\n");
  const std::string make = "cd '" + (tree.root() / "pack").string() + "' && zip -q -X ../IN.ZIP IN.DOC && python3 '" +
                           SFX_SCRIPT + "' ../SETUP.EXE ../IN.ZIP none && rm ../IN.ZIP";
  ASSERT_EQ(std::system(make.c_str()), 0);
  fs::remove_all(tree.root() / "pack");
  const std::string file = (tree.root() / "results.txt").string();
  for (const bool redirected : {false, true}) {
    SCOPED_TRACE(redirected);
    TxOnPty run({{"*.DOC", "/b-", "/rC:\\"}, tree.Drives(), "", redirected ? file : ""});
    EXPECT_EQ(run.Finish(), 0);
    if (redirected) {
      std::ifstream in(file, std::ios::binary);
      std::string first;
      std::getline(in, first);
      EXPECT_EQ(first, "Archive C:\\SETUP.EXE\r");
      ExpectLines(run.Transcript(), {{kBanner}});
    } else {
      const std::vector<ScreenLine> lines = run.Transcript();
      ASSERT_GE(lines.size(), 4u);
      ExpectLines({lines[2], lines[3]},
                  {{"Archive C:\\SETUP.EXE (ZIP)", true},
                   {"File name                      Methd UnpSize  PakSize Prct    Date    Time"}});
    }
  }
}

TEST(TxScreen, SettingsScreenOnAUtf8TerminalShowsTheMasksBetweenGuillemets) {
  TempTree tree;
  TxOnPty run({{"*.DOC", "X*.TXT", "/)"}, tree.Drives()});
  EXPECT_EQ(run.Finish(), 0);
  const std::vector<std::string> lines = run.TranscriptTexts();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), kBanner);
  EXPECT_EQ(lines.back(), "Mask(s):            »*.DOC           «  »X*.TXT          «");
}

TEST(TxScreen, ControlBytesInAnArchiveEntryNameShowAsGlyphs) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  TempTree tree;
  tree.Put("make.py",
           "import sys, zipfile\n"
           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
           "    z.writestr('A\\x1b[2J\\x1b]0;PWNED\\x07B.DOC', b'x')\n"
           "    z.writestr('C\\rD\\x7f\\x9b2J.DOC', b'y')\n");
  const std::string make =
      "python3 '" + (tree.root() / "make.py").string() + "' '" + (tree.root() / "EVIL.ZIP").string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  fs::remove(tree.root() / "make.py");
  TxOnPty run({{"*.DOC", "/rC:\\"}, tree.Drives()});
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_FALSE(run.titleSet()) << "a name changed the terminal's title";
  ExpectLines(run.Transcript(), {
                                    {kBanner},  // the screen was not cleared
                                    {""},
                                    {"Archive C:\\EVIL.ZIP", true},
                                    {"File name                      Methd UnpSize  PakSize Prct    Date    Time"},
                                    {"------------------------------ ----- -------  ------- ----  --------- -----"},
                                    {"A←[2J←]0;PWNED•B.DOC*"},
                                    {"C♪D⌂┬¢2J.DOC*"},  // the UTF-8 form of the C1 CSI, byte by byte
                                });
}

std::string Repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// Names that a ZIP flags as UTF-8 show as their characters on the UTF-8
// screen, padded by the columns they take, so the table's columns stay in
// line. A flagged name that is no UTF-8 or holds a C1 control, and a name
// without the flag, show as code page 437 glyphs, as does every name of
// other archives; the redirected file holds every name as stored.
TEST(TxScreen, ZipNamesFlaggedAsUtf8ShowAsTheirCharactersWithTheColumnsInLine) {
  REQUIRE_ZIP();
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  TempTree tree;
  tree.Put("pack/тест.TXT", "x");  // Debian's zip stores the Linux name without the flag
  tree.Put("add.py",
           "import sys, zipfile\n"
           "names = ['тест.TXT', '文字.TXT', 'Ж' * 40 + '.TXT', 'Ф\\x1b[2J.TXT', '\\x9b2J.TXT', 'BAD_@.TXT']\n"
           "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
           "    for name in names:\n"
           "        info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))\n"
           "        info.flag_bits |= 0x800\n"
           "        z.writestr(info, b'x')\n"
           "data = open(sys.argv[1], 'rb').read().replace(b'BAD_@', b'BAD\\xc3(')\n"
           "open(sys.argv[1], 'wb').write(data)\n");
  const std::string zip = (tree.root() / "NAMES.ZIP").string();
  const std::string make = "cd '" + (tree.root() / "pack").string() + "' && LANG=C zip -q -X '" + zip +
                           "' тест.TXT && python3 ../add.py '" + zip + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  fs::remove_all(tree.root() / "pack");
  fs::remove(tree.root() / "add.py");

  const auto line = [](const std::string& name, int blanks, const std::string& when = "Jan  2 20 03:04") {
    return name + std::string(static_cast<size_t>(blanks), ' ') + " Stord       1        1 100%  " + when;
  };
  const std::string zh = "文字.TXT";  // two wide characters: 8 columns
  TxOnPty run({{"*.TXT", "/rC:\\"}, tree.Drives()});
  EXPECT_EQ(run.Finish(), 0);
  ExpectLines(run.Transcript(), {
                                    {kBanner},
                                    {""},
                                    {"Archive C:\\NAMES.ZIP", true},
                                    {"File name                      Methd UnpSize  PakSize Prct    Date    Time"},
                                    {"------------------------------ ----- -------  ------- ----  --------- -----"},
                                    {line("╤é╨╡╤ü╤é.TXT", 18, "*")},
                                    {line("тест.TXT", 22)},
                                    {line(zh, 22)},
                                    {line(Repeated("Ж", 30), 0)},
                                    {line("Ф←[2J.TXT", 21)},
                                    {line("┬¢2J.TXT", 22)},
                                    {line("BAD├(.TXT", 21)},
                                });
  for (int row = 0; row < kRows; ++row) {
    if (run.Row(row).text.find("Stord") == std::string::npos) continue;
    EXPECT_EQ(run.Cell(row, 31).chars[0], static_cast<uint32_t>('S')) << "row " << row << ": " << run.Row(row).text;
  }

  const std::string file = (tree.root() / "results.txt").string();
  TxOnPty redirected({{"*.TXT", "/rC:\\"}, tree.Drives(), "", file});
  EXPECT_EQ(redirected.Finish(), 0);
  const std::string content = FileText(file);
  for (const std::string& stored : {"тест.TXT" + std::string(18, ' '), zh + std::string(20, ' '), Repeated("Ж", 15),
                                    "\xC2\x9B"
                                    "2J.TXT" +
                                        std::string(22, ' '),
                                    "BAD\xC3(.TXT" + std::string(21, ' ')}) {
    EXPECT_NE(content.find(stored + " Stord"), std::string::npos) << "not as stored: " << stored;
  }
}

// 7z keeps names in UTF-16: on the UTF-8 screen they show as their
// characters, the columns in line; the redirected file holds them in code
// page 437, '?' for a character it lacks.
TEST(TxScreen, SevenZipNamesShowAsTheirCharactersAndGoToAFileInCodePage437) {
  if (!HaveTool("7z")) GTEST_SKIP() << "7z is not installed";
  TempTree tree;
  tree.Put("pack/café.TXT", "x");
  tree.Put("pack/文字.TXT", "x");
  const std::string archive = (tree.root() / "NAMES.7Z").string();
  const std::string make = "cd '" + (tree.root() / "pack").string() +
                           "' && touch -d '2020-01-02 03:04:06' * && 7z a -bd '" + archive +
                           "' café.TXT 文字.TXT >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  fs::remove_all(tree.root() / "pack");

  TxOnPty run({{"*.TXT", "/rC:\\"}, tree.Drives()});
  EXPECT_EQ(run.Finish(), 0);
  bool seen = false;
  for (int row = 0; row < kRows; ++row) {
    const std::string& text = run.Row(row).text;
    if (text.find("文字.TXT") == std::string::npos) continue;
    seen = true;
    EXPECT_EQ(run.Cell(row, 31).chars[0], static_cast<uint32_t>('L')) << text;  // the method column in line
  }
  EXPECT_TRUE(seen) << "no row shows the name as its characters";

  const std::string file = (tree.root() / "results.txt").string();
  TxOnPty redirected({{"*.TXT", "/rC:\\"}, tree.Drives(), "", file});
  EXPECT_EQ(redirected.Finish(), 0);
  const std::string content = FileText(file);
  EXPECT_NE(content.find("caf\x82.TXT" + std::string(22, ' ') + " LZMA2"), std::string::npos) << content;
  EXPECT_NE(content.find("??.TXT" + std::string(24, ' ') + " LZMA2"), std::string::npos) << content;
}

}  // namespace

// With TROVEX_CODEPAGE a name without the UTF-8 flag shows on the UTF-8
// screen in that code page; the redirected file still holds it as stored.
TEST(TxScreen, NamesShowInTheCodePageTheEnvironmentNames) {
  REQUIRE_ZIP();
  TempTree tree;
  tree.Put("pack/\x82\xA5\xE1\xE2.TXT", "x");  // "Вест" in code page 866
  const std::string zip = (tree.root() / "NAMES.ZIP").string();
  const std::string make = "cd '" + (tree.root() / "pack").string() + "' && zip -q -X '" + zip + "' *.TXT";
  ASSERT_EQ(std::system(make.c_str()), 0);
  fs::remove_all(tree.root() / "pack");
  const auto shown = [&](const char* codePage) {
    if (codePage != nullptr) setenv("TROVEX_CODEPAGE", codePage, 1);
    TxOnPty run({{"*.TXT", "/rC:\\"}, tree.Drives()});
    unsetenv("TROVEX_CODEPAGE");
    EXPECT_EQ(run.Finish(), 0);
    for (int row = 0; row < kRows; ++row) {
      const std::string text = run.Row(row).text;
      if (text.find("Stord") != std::string::npos) return text.substr(0, text.find(' '));
    }
    return std::string();
  };
  EXPECT_EQ(shown(nullptr), "éÑßΓ.TXT");
  EXPECT_EQ(shown("437"), "éÑßΓ.TXT");
  EXPECT_EQ(shown("866"), "Вест.TXT");
  EXPECT_EQ(shown("1251"), "‚Ґбв.TXT");

  const std::string file = (tree.root() / "results.txt").string();
  setenv("TROVEX_CODEPAGE", "866", 1);
  TxOnPty redirected({{"*.TXT", "/rC:\\"}, tree.Drives(), "", file});
  unsetenv("TROVEX_CODEPAGE");
  EXPECT_EQ(redirected.Finish(), 0);
  EXPECT_NE(FileText(file).find("\x82\xA5\xE1\xE2.TXT    "), std::string::npos);
}
