#pragma once
#include "platform/process.h"
inline ExitAction PreviousExitAction = nullptr;
// The exit action installed before the walk: the final totals.
void PrintSummary();
