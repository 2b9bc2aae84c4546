/*
 * Declares the whole run, which ends the process instead of returning.
 */
#pragma once
[[noreturn]] void RunProgram();
