#pragma once
// The switches of the command line: the parser's table (app/command_line.cpp),
// from which the help and settings screens are drawn too.

#include <cstdint>
#include <span>
#include <string_view>

#include "run/run_data.h"
#include "run/text.h"

// How a switch stands on the help and settings screens: "/x", then its
// mark (on/off switches), "..." (switches with a value), or neither, then
// its label.
enum class SwitchShown : uint8_t { Not, WithMark, WithDots, Plain };

// One switch of the command line, as the parser reads it and the screens
// show it.
struct Switch {
  char Letter = 0;  // as the parser sees it, upper case
  // An on/off switch: the setting it turns, and what follows when it is turned.
  uint8_t SettingsRecord::*Flag = nullptr;
  void (*Then)() = nullptr;
  // Any other switch: takes its letter and what it consumes from the run.
  void (*Read)(Text<255>& run) = nullptr;
  // Its place on the screens: the table's order, two items to a line.
  SwitchShown Shown = SwitchShown::Not;
  std::string_view Label = {};            // blanks included: they are part of the screen
  std::string_view (*Value)() = nullptr;  // shown behind the label in ValueWidth, then a blank
  int ValueWidth = 0;
  bool EndsLine = false;  // the last item of its screen line
};

// Every switch, in the order of the screens.
std::span<const Switch> SwitchTable();
