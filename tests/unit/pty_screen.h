// A program on a pseudo-terminal, its output fed to a screen that libvterm
// plays: the harness of the console tests and the screen tests of tx. The
// lines scrolled off the top are kept as a transcript.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pty_screen {

inline std::string Utf8Of(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// One screen line: its text without trailing blanks (a wide character once,
// a combining mark with its base), and which of its characters are bold.
struct ScreenLine {
  std::string text;
  std::vector<bool> bold;

  bool AnyBold() const {
    for (bool b : bold) {
      if (b) return true;
    }
    return false;
  }
  bool AllBold() const {
    for (bool b : bold) {
      if (!b) return false;
    }
    return !bold.empty();
  }
};

inline ScreenLine LineOf(int columns, const std::function<VTermScreenCell(int)>& cellAt) {
  ScreenLine line;
  std::vector<std::string> glyphs;
  for (int col = 0; col < columns; ++col) {
    const VTermScreenCell cell = cellAt(col);
    if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // the right half of a wide character
    std::string glyph = cell.chars[0] == 0 ? " " : "";
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) glyph += Utf8Of(cell.chars[i]);
    glyphs.push_back(glyph);
    line.bold.push_back(cell.attrs.bold != 0);
  }
  while (!glyphs.empty() && glyphs.back() == " ") {
    glyphs.pop_back();
    line.bold.pop_back();
  }
  for (const std::string& g : glyphs) line.text += g;
  return line;
}

inline struct termios ModeOf(int fd) {
  struct termios mode {};
  EXPECT_EQ(tcgetattr(fd, &mode), 0);
  return mode;
}

inline bool SameMode(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

struct ScreenShape {
  int rows;
  int columns;
  std::chrono::seconds patience;  // only a guard against a hung program, never a measure of speed
};

class PtyScreen {
 public:
  // Starts the program: inChild runs in the child on the terminal (its
  // controlling terminal and standard streams) and ends in an exec or
  // _exit. Keys in typedAhead wait in the terminal before it starts.
  PtyScreen(ScreenShape shape, const std::string& typedAhead, const std::function<void()>& inChild) : shape_(shape) {
    vt_ = vterm_new(shape_.rows, shape_.columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) {
      auto* self = static_cast<PtyScreen*>(user);
      self->scrolled_.push_back(
          LineOf(self->shape_.columns, [&](int col) { return col < cols ? cells[col] : VTermScreenCell{}; }));
      return 1;
    };
    callbacks_.settermprop = [](VTermProp prop, VTermValue*, void* user) {
      if (prop == VTERM_PROP_TITLE || prop == VTERM_PROP_ICONNAME) static_cast<PtyScreen*>(user)->titleSet_ = true;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);

    int slave = -1;
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(shape_.rows);
    size.ws_col = static_cast<unsigned short>(shape_.columns);
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "openpty";
    if (!typedAhead.empty()) {
      // Keys typed before the program starts are not echoed by the line
      // discipline here, so the screen starts with the program's own text.
      struct termios quiet = ModeOf(slave);
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      quiet.c_iflag &= ~static_cast<tcflag_t>(IXON);  // Ctrl-S is a key, not flow control
      tcsetattr(slave, TCSANOW, &quiet);
      Send(typedAhead);
    }
    found_ = ModeOf(master_);

    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      login_tty(slave);
      inChild();
      _exit(127);
    }
    close(slave);
  }
  ~PtyScreen() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    vterm_free(vt_);
  }
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // Feeds the screen until the test holds; false when the program ended or
  // never got there.
  bool PumpUntil(const std::function<bool()>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + shape_.patience;
    while (!holds()) {
      if (std::chrono::steady_clock::now() > deadline || !PumpOnce(100)) return holds();
    }
    return true;
  }
  bool PumpUntilRaw(const std::string& text) {
    return PumpUntil([&] { return raw_.find(text) != std::string::npos; });
  }
  bool PumpUntilRow(int row, const std::string& text) {
    return PumpUntil([&] { return Row(row).text.find(text) != std::string::npos; });
  }
  bool PumpUntilCursorRow(const std::string& text) {
    return PumpUntil([&] { return CursorRow().text == text; });
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads to the end of the output and returns the exit code (or 1000 + the
  // signal that ended the program, 2000 when it hung and was killed).
  int Finish() {
    const auto deadline = std::chrono::steady_clock::now() + shape_.patience;
    bool open = true;
    while (open && std::chrono::steady_clock::now() < deadline) open = PumpOnce(100);
    if (open) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    finished_ = true;
    if (open) return 2000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  VTermScreenCell Cell(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    return cell;
  }
  ScreenLine Row(int row) const {
    return LineOf(shape_.columns, [&](int col) { return Cell(row, col); });
  }
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  ScreenLine CursorRow() const { return Row(Cursor().row); }

  // Every line shown, those scrolled off first; empty lines at the bottom
  // of the screen left out.
  std::vector<ScreenLine> Transcript() const {
    std::vector<ScreenLine> lines = scrolled_;
    for (int row = 0; row < shape_.rows; ++row) lines.push_back(Row(row));
    while (!lines.empty() && lines.back().text.empty()) lines.pop_back();
    return lines;
  }
  std::vector<std::string> TranscriptTexts() const {
    std::vector<std::string> texts;
    for (const ScreenLine& line : Transcript()) texts.push_back(line.text);
    return texts;
  }

  pid_t pid() const { return pid_; }
  int master() const { return master_; }
  const std::string& raw() const { return raw_; }
  const struct termios& found() const { return found_; }
  bool titleSet() const { return titleSet_; }

 private:
  // One look at the output; false once the program closed the terminal.
  bool PumpOnce(int timeoutMs) {
    struct pollfd watched {
      master_, POLLIN, 0
    };
    if (poll(&watched, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    raw_.append(buffer, static_cast<size_t>(got));
    vterm_input_write(vt_, buffer, static_cast<size_t>(got));
    return true;
  }

  ScreenShape shape_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  std::vector<ScreenLine> scrolled_;
  bool titleSet_ = false;
  int master_ = -1;
  pid_t pid_ = -1;
  bool finished_ = false;
  std::string raw_;
  struct termios found_ {};
};

}  // namespace pty_screen
