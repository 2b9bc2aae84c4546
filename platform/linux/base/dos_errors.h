#pragma once
// Host failures as DOS error numbers; the number is a fatal stop's exit code.
#include <cstdint>

#include "run/exit_codes.h"

enum class IoDirection { Reading, Writing, Other };
uint16_t DosErrorOf(int hostErrno, IoDirection direction);
// A failure of reading to report (see read_errors.h): not an entry gone
// or not allowed.
bool IsReadFailure(int hostErrno);
