#include "platform/linux/console/terminal.h"

#include <cstdlib>

#ifdef TROVEX_HAVE_TERMINFO
#include <curses.h>
#include <term.h>  // last: it defines macros with common names
#endif

namespace {

constexpr std::string_view kEcmaBoldOn = "\x1b[1m";
constexpr std::string_view kEcmaBoldOff = "\x1b[22m";
constexpr std::string_view kEcmaClearToEnd = "\x1b[K";
constexpr std::string_view kEcmaClearToEndOfScreen = "\x1b[J";
constexpr std::string_view kEcmaCursorUp = "\x1b[A";
constexpr std::string_view kEcmaCursorDown = "\x1b[B";

ScreenSequences EcmaSequences() {
  return {kEcmaBoldOn, kEcmaBoldOff, kEcmaClearToEnd, kEcmaClearToEndOfScreen, kEcmaCursorUp, kEcmaCursorDown};
}

#ifdef TROVEX_HAVE_TERMINFO
Text<40>* expanding = nullptr;
int CollectByte(int c) {
  expanding->append(static_cast<char>(c));
  return c;
}

// The capability with its padding expanded away (tputs drops the delays at
// an unknown line speed); empty when the terminal lacks it.
Text<40> Capability(const char* name) {
  Text<40> result;
  char* value = tigetstr(name);
  // (char*)-1 is how tigetstr says the name is no string capability.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return result;
  expanding = &result;
  tputs(value, 1, CollectByte);
  expanding = nullptr;
  return result;
}
#endif

}  // namespace

ScreenSequences LoadScreenSequences([[maybe_unused]] int fd) {
  const char* term = getenv("TERM");
  if (term == nullptr || *term == '\0') return EcmaSequences();
#ifdef TROVEX_HAVE_TERMINFO
  int status = 0;
  if (setupterm(nullptr, fd, &status) != OK) return EcmaSequences();
  // A terminal that terminfo knows gets exactly what it can do: nothing
  // where it has no such capability (a dumb terminal stays plain). Bold is
  // the only attribute ever set, so turning all attributes off ends it.
  return {Capability("bold"), Capability("sgr0"), Capability("el"),
          Capability("ed"),   Capability("cuu1"), Capability("cud1")};
#else
  return EcmaSequences();
#endif
}
