#pragma once
// The stop of the process and its exit-action chain.
//
// At every stop the installed exit action runs; an action reinstates the one
// it replaced as its last step, so the chain runs most recent first. An
// action is taken out before it runs, so a fatal error inside it never runs
// it again. After the chain the channels are flushed, the terminal restored,
// and the process ends with the exit code of the stop.

#include <cstdint>
#include <string_view>

using ExitAction = void (*)();

ExitAction InstalledExitAction();
void InstallExitAction(ExitAction action);

// A stop with exit code 0 after a failed read was reported and passed over
// (see disk.h) ends with that failure's DOS error number instead.
[[noreturn]] void StopProcess(int exitCode);

// A failed input/output operation that no caller handles: the stop with the
// DOS error number as exit code; after the exit actions the line
// "Runtime error N at LOCATION." is written on standard output, and on the
// console as well, followed by the host's name of the error when hostErrno
// gives one: the output that failed may be where nobody sees it.
[[noreturn]] void FatalError(int dosError, std::string_view location, int hostErrno = 0);

// The reader of the results has gone (a pipe whose other end closed): no
// failure to report; the run ends at once and quietly, as a program killed
// by SIGPIPE (the shell's status 141), with no summary, which would have
// nowhere to go.
[[noreturn]] void EndAtBrokenPipe();

// The first step of a run: a standard handle that is closed is held, so
// that no file opened later takes its number; an allocation that fails is
// from here on the fatal stop with DOS error 8 (insufficient memory), the
// summary of what was found written as at every stop.
void StartProcess();

// The process arguments (1-based), already split at blanks and control
// characters as DOS splits its command tail.
void SetArguments(int argc, char** argv);
int ArgumentCount();
std::string_view Argument(int index);

// Whether the host asks for the archive kinds of the DOS program only
// (TROVEX_KINDS=dos); asked of the environment once, at the first call.
bool DosKindsOnly();

// Whether archives stored inside archives are searched too
// (TROVEX_NESTED=enter); asked of the environment once, at the first call.
bool EnterNestedContainers();
