#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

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

// Room held for the stop after an allocation failed: given back first, so
// that the summary and the messages have memory to be written with.
constexpr size_t kStopReserveBytes = size_t{256} * 1024;
void* stopReserve = nullptr;

// "Runtime error N at LOCATION." on handle 1, past every buffer, then on the
// console with the host's name of the error; a failure here has nowhere
// left to be reported.
void WriteRuntimeError(int code, std::string_view location, int hostErrno) {
  char line[400];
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
  put(".");
  const size_t messageLength = length;
  put("\r\n");
  WriteAllBytes(1, line, length);
  length = messageLength;
  if (hostErrno != 0) {
    put(" (");
    put(std::strerror(hostErrno));
    put(")");
  }
  ReportOnConsole({line, length});
}

[[noreturn]] void EndProcess(int exitCode, bool fatal, std::string_view location, int hostErrno) {
  // A run that ends well after a failed read that was passed over ends
  // with that failure's number.
  if (exitCode == ExitDone) exitCode = FirstReadFailure();
  if (phase == StopPhase::Flushing) {
    // The flush itself failed: what it held is lost; report and end.
    if (fatal) WriteRuntimeError(exitCode, location, hostErrno);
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
  if (exitCode == ExitDone) exitCode = FirstReadFailure();
  FlushChannels();
  if (fatal) WriteRuntimeError(exitCode, location, hostErrno);
  RestoreConsole();
  _exit(exitCode);
}

// The new handler. On the walk's thread, the stop with DOS error 8; a
// helper reading ahead gets the failure as std::bad_alloc and ends, leaving
// the walk to read what it would have read.
void OnAllocationFailure() {
  if (gettid() != getpid()) throw std::bad_alloc();
  std::free(stopReserve);
  stopReserve = nullptr;
  FatalError(InsufficientMemory, "Allocate", ENOMEM);
}

// A closed standard handle gets /dev/null, open for reading only: a write
// to it fails as a write to a closed handle does, and the first file or
// directory opened cannot take its number and receive the results.
void HoldStandardHandles() {
  for (int handle = 0; handle <= 2; ++handle) {
    if (fcntl(handle, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDONLY);  // the lowest free number: this one
    if (opened >= 0 && opened != handle) {
      dup2(opened, handle);
      close(opened);
    }
  }
}

}  // namespace

ExitAction InstalledExitAction() { return installedAction; }
void InstallExitAction(ExitAction action) { installedAction = action; }

void StopProcess(int exitCode) { EndProcess(exitCode, false, {}, 0); }

void FatalError(int dosError, std::string_view location, int hostErrno) {
  EndProcess(dosError, true, location, hostErrno);
}

void StartProcess() {
  HoldStandardHandles();
  stopReserve = std::malloc(kStopReserveBytes);
  std::set_new_handler(OnAllocationFailure);
}

void EndAtBrokenPipe() {
  static bool ending = false;
  if (!ending) {
    ending = true;
    StopReadAhead();
    FlushChannels();  // what the console holds; the results' buffer is empty
    RestoreConsole();
  }
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  raise(SIGPIPE);
  _exit(ExitBrokenPipe);  // where the signal is not taken
}
