#pragma once
// Small pure formatters every listing shares.

#include <cstdint>
#include <span>
#include <string_view>

#include "run/text.h"
#include "run/packed_time.h"

Text<255> FitText(std::string_view text, int width);         // cut or filled with blanks
Text<255> FilesText(uint32_t count);                         // "1 file", "2 files"
Text<255> DateText(const DateTime& date);                    // "Aug 14 93"
Text<255> TimeText(const DateTime& time);                    // "09:05"
Text<255> StripSlash(std::string_view path);                 // "C:\UTIL\" -> "C:\UTIL"
std::string_view BaseName(std::string_view path);            // after the last '\' or ':', a view into path
std::string_view AfterLastBackslash(std::string_view path);  // after the last '\' only, a view into path

// Whether text holds a control byte (IsControlByte).
bool HasControlByte(std::string_view text);
// Each control byte of bytes written as '?', the way DOS-era archivers show a
// character they cannot map: a stored name so cannot forge a result line or
// command a terminal. Every other byte stays as it is.
void ControlBytesAsQuestionMarks(std::span<char> bytes);
