#pragma once
// The settings tx takes from the environment, one row each in one table
// (environment_settings.cpp). Every one is read strictly: a setting that is
// given holds one of its documented words, in any letter case, or a value
// its row's own test reads (the drive table); anything else is refused
// before anything is searched, with one line on standard error that names
// the setting, the value and what it takes, and exit code 1.
//
// A new setting is a value of EnvironmentSetting and its row: its name, its
// words or its test, and the text of what it takes.

#include <cstdint>
#include <string>
#include <string_view>

enum class EnvironmentSetting : uint8_t { Drives, Kinds, Images, Nested, ReadAhead, Catalog };

// The word the setting holds, as its row spells it ("dos", "enter"), for a
// setting of words; empty when it is not given or holds none of its words.
std::string_view SettingWord(EnvironmentSetting setting);

// The refusal line of the first setting given that cannot be read
// ("tx: TROVEX_KINDS: \"yes\" is not dos or all"); empty when all can.
std::string RefusedSetting();
