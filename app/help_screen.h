#pragma once
// The help screen and the settings screen; both stop with exit code 0.
inline bool HelpWanted = false;
inline bool ShowSettings = false;
[[noreturn]] void ShowHelp();
