#include "platform/process.h"

#include <unistd.h>

#include "platform/console.h"
#include "run/number_text.h"
#include "platform/linux/drives/read_ahead.h"
#include "platform/linux/drives/read_errors.h"
#include "platform/linux/console/terminal.h"
#include "run/exit_codes.h"

namespace {

ExitAction installedAction = nullptr;

// Where the stop stands. A stop raised inside an exit action carries on
// with the actions still installed; one raised while the channels are
// flushed (the flush failed) ends the process at once.
enum class StopPhase { Running, ExitActions, Flushing };
StopPhase phase = StopPhase::Running;

// "Runtime error N at LOCATION." on handle 1, past every buffer; a failure
// here has nowhere left to be reported.
void WriteRuntimeError(int code, std::string_view location) {
  char line[320];
  size_t length = 0;
  const auto put = [&](std::string_view piece) {
    for (char c : piece) {
      if (length < sizeof line) line[length++] = c;
    }
  };
  put("Runtime error ");
  put(NumberText(code).view());
  put(" at ");
  put(location.substr(0, 256));
  put(".\r\n");
  WriteAllBytes(1, line, length);
}

[[noreturn]] void EndProcess(int exitCode, bool fatal, std::string_view location) {
  // A run that ends well after a failed read that was passed over ends
  // with that failure's number.
  if (exitCode == ExitDone) exitCode = FirstReadFailure();
  if (phase == StopPhase::Flushing) {
    // The flush itself failed: what it held is lost; report and end.
    if (fatal) WriteRuntimeError(exitCode, location);
    StopReadAhead();
    RestoreConsole();
    _exit(exitCode);
  }
  // The helpers end before the exit actions: what those read (the way back
  // to the startup directory) is no walk to read ahead.
  StopReadAhead();
  phase = StopPhase::ExitActions;
  while (installedAction != nullptr) {
    const ExitAction action = installedAction;
    installedAction = nullptr;  // taken out first: a stop inside it never runs it again
    action();
  }
  phase = StopPhase::Flushing;
  // A failed read met by an exit action counts as well.
  if (exitCode == 0) exitCode = FirstReadFailure();
  FlushChannels();
  if (fatal) WriteRuntimeError(exitCode, location);
  RestoreConsole();
  _exit(exitCode);
}

}  // namespace

ExitAction InstalledExitAction() { return installedAction; }
void InstallExitAction(ExitAction action) { installedAction = action; }

void StopProcess(int exitCode) { EndProcess(exitCode, false, {}); }

void FatalError(int dosError, std::string_view location) { EndProcess(dosError, true, location); }
