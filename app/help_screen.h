#pragma once
// The help screen and the settings screen; both stop with exit code 0.

#include <string_view>

// The program's first line on the console.
inline constexpr std::string_view Banner = "Trovex 1.0 - finds files on disks and inside archives";

inline bool HelpWanted = false;
inline bool ShowSettings = false;
[[noreturn]] void ShowHelp();

// An argument that is exactly --help or --version is answered as Linux
// programs answer it, before the DOS command line is read: the banner and the
// help screen with the stored defaults, or one line with the program's name
// and version, on standard output, then the stop with exit code 0. The
// terminal is not touched. Returns when neither is given. An argument that
// is exactly --json sets JsonLines; the DOS command line passes over it.
constexpr std::string_view JsonOption = "--json";
void AnswerLinuxOptions();
