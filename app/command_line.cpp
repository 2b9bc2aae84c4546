#include "app/command_line.h"

#include <cstdint>

#include "app/help_screen.h"
#include "app/switches.h"
#include "run/run_data.h"
#include "platform/allocation.h"
#include "run/ascii.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "select/bounds.h"
#include "select/mask.h"
#include "run/text_helpers.h"
#include "run/exit_codes.h"

namespace {

// Parser state for one call.
bool StartDirGiven = false;
Text<255> MaskDir;
bool BadRequest = false;

// What SwitchState gives.
enum SwitchResult : uint8_t { SwitchOff = 0, SwitchOn = 1, SwitchToggle = 2 };

bool IsPathSeparator(char c) { return c == '\\' || c == ':'; }

char CurrentDriveLetter() { return CurrentDirectory().first(); }

// Removes the switch character and an optional sign after it.
SwitchResult SwitchState(Text<255>& run) {
  run.removeFront(1);
  if (run.first() == '-') {
    run.removeFront(1);
    return SwitchOff;
  }
  if (run.first() == '+') {
    run.removeFront(1);
    return SwitchOn;
  }
  return SwitchToggle;
}

uint8_t Switched(uint8_t flag, SwitchResult state) {
  if (state == SwitchToggle) return flag == 0 ? 1 : 0;
  return state;
}

// /a on: every name is written and plain files are not searched for.
void ArchiveNamesOnlyTurned() {
  if (Settings.ArchiveNamesOnly == 0) return;
  Settings.EveryName = 1;
  Settings.GlobalSearch = 0;
}

// /c: the search starts in the current directory of the current drive,
// unless /c or /r already chose a start directory.
void StartInCurrentDirectory() {
  if (StartDirGiven) return;
  Settings.StartDir.clear();
  StartDirGiven = true;
  Settings.Drives.clear();
  Settings.Drives.append(CurrentDriveLetter());
}

// /d and /i: the sign says which bound the value goes to.
template <typename Reader>
void ReadBound(Text<255>& run, int64_t& lower, int64_t& upper, Reader reader, std::string_view syntaxMessage) {
  run.removeFront(1);  // the switch letter
  switch (run.first()) {
    case '+': lower = reader(run); break;
    case '-': upper = reader(run); break;
    case '=':
      lower = reader(run);
      upper = lower;
      break;
    default:
      // Nothing more is taken: the character after the letter is read as a
      // switch of its own.
      WriteLine(ResultChannel, syntaxMessage);
      break;
  }
}

// A date bound as /d reads it: today is the date when none is written, and
// a date that cannot be read is said at once.
int64_t DateBound(Text<255>& run) {
  const CalendarDate today = Today();
  DateTime day;
  day.Year = today.Year;
  day.Month = today.Month;
  day.Day = today.Day;
  const DateRead read = ParseDate(run, day);
  if (!read.Message.empty()) WriteLine(ResultChannel, read.Message);
  return read.Date;
}

void DriveList(Text<255>& run) {
  run.removeFront(1);
  if (run.empty()) return;
  if (run == "0") {
    Settings.Drives.clear();
    Settings.Drives.append(CurrentDriveLetter());
  } else {
    Settings.Drives.assign(run.view());  // cut to 26, letters not tested
  }
  run.clear();
}

// /m: a path whose directory part becomes the start directory and whose
// name, cut to 8.3, becomes the enumeration pattern.
void ArchiveMaskSwitch(Text<255>& run) {
  run.removeFront(1);
  if (run.empty()) return;
  const std::string_view value = run.view();
  const size_t lastSeparator = value.find_last_of("\\:");
  const size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
  const Text<67> directory(value.substr(0, nameStart));
  const std::string_view rest = value.substr(nameStart);
  const size_t dot = rest.find('.');
  const Text<8> name(rest.substr(0, dot));
  const Text<4> extension(dot == std::string_view::npos ? std::string_view() : rest.substr(dot));
  if (!directory.empty()) {
    Settings.StartDir.assign(StripSlash(directory.view()).view());
    if (directory.contains(':')) {
      Settings.Drives.clear();
      Settings.Drives.append(directory.first());
    }
  }
  ArchiveMask.assign(name.view());
  ArchiveMask.append(extension.view());
  run.clear();
}

void StartDirectorySwitch(Text<255>& run) {
  run.removeFront(1);
  if (run.empty()) return;
  Settings.StartDir.assign(run.view());
  StartDirGiven = true;
  if (run.at(2) == ':') {
    Settings.Drives.clear();
    Settings.Drives.append(run.first());
  }
  run.clear();
}

// /t: full statistics, with the allocation unit of a drive, of the first
// drive searched (0), or without rounding (-).
void TrueSizeSwitch(Text<255>& run) {
  run.removeFront(1);
  if (run.empty()) return;
  Settings.FullStatistics = 1;
  const char next = run.first();
  if (next == '0') {
    ClusterFromFirstDrive = true;
    run.removeFront(1);
  } else if (next >= 'A' && next <= 'Z') {
    Settings.ClusterSize = ClusterSizeOf(next);
    run.removeFront(1);
    ClusterFromFirstDrive = false;
  } else if (next == '-') {
    run.removeFront(1);
    ClusterFromFirstDrive = false;
  }
  // Anything else is read next as a switch.
}

void DateSwitch(Text<255>& run) { ReadBound(run, Bounds.DateFrom, Bounds.DateTo, DateBound, "/D incorrect syntax"); }
void SizeSwitch(Text<255>& run) { ReadBound(run, Bounds.SizeFrom, Bounds.SizeTo, ParseSize, "/I incorrect syntax"); }
// /#: the results are taken as redirected (a run flag, not a setting).
void RedirectedSwitch(Text<255>& run) { Redirected = Switched(Redirected ? 1 : 0, SwitchState(run)) != 0; }
void HelpSwitch(Text<255>& run) {
  HelpWanted = true;
  run.removeFront(1);
}
void SettingsSwitch(Text<255>& run) {
  ShowSettings = true;
  run.removeFront(1);
}

std::string_view ShownDrives() { return Settings.Drives.view(); }
std::string_view ShownArchiveMask() { return ArchiveMask.view(); }

constexpr SwitchShown Mark = SwitchShown::WithMark;
constexpr SwitchShown Dots = SwitchShown::WithDots;

// The letters, the screens' labels and their layout: ten lines, every left
// item 34 characters wide (but that of /n, which stands alone), so that the
// right items line up at column 35. /c turns SubdirsAlso (as /s does) but
// shows no mark.
// clang-format off: one switch a line, as the screens list them
constexpr Switch Switches[] = {
    {.Letter = 'A',
     .Flag = &SettingsRecord::ArchiveNamesOnly,
     .Then = ArchiveNamesOnlyTurned,
     .Shown = Mark,
     .Label = "Archive names only        "},
    {.Letter = 'B', .Flag = &SettingsRecord::BeautifulView, .Shown = Mark, .Label = "Beautiful vue", .EndsLine = true},
    {.Letter = 'C',
     .Flag = &SettingsRecord::SubdirsAlso,
     .Then = StartInCurrentDirectory,
     .Shown = SwitchShown::Plain,
     .Label = "Current directory only    "},
    {.Letter = 'D', .Read = DateSwitch, .Shown = Dots, .Label = "Date (/d+311291 /d=010191)", .EndsLine = true},
    {.Letter = 'E', .Flag = &SettingsRecord::EveryName, .Shown = Mark, .Label = "Every name written        "},
    {.Letter = 'F',
     .Flag = &SettingsRecord::FullStatistics,
     .Shown = Mark,
     .Label = "Full statistics         ",
     .EndsLine = true},
    {.Letter = 'G', .Flag = &SettingsRecord::GlobalSearch, .Shown = Mark, .Label = "Global search             "},
    {.Letter = 'I', .Read = SizeSwitch, .Shown = Dots, .Label = "sIze (/i+1024 /i-2048)  ", .EndsLine = true},
    {.Letter = 'L', .Read = DriveList, .Shown = Dots, .Label = "Look drives: ", .Value = ShownDrives, .ValueWidth = 12},
    {.Letter = 'M',
     .Read = ArchiveMaskSwitch,
     .Shown = Dots,
     .Label = "Mask for archives: ",
     .Value = ShownArchiveMask,
     .ValueWidth = 16,
     .EndsLine = true},
    {.Letter = 'N', .Flag = &SettingsRecord::NamesOnly, .Shown = Mark, .Label = "Names only", .EndsLine = true},
    {.Letter = 'P', .Flag = &SettingsRecord::SkipArchives, .Shown = Mark, .Label = "skiP archives             "},
    {.Letter = 'R', .Read = StartDirectorySwitch, .Shown = Dots, .Label = "staRting at directory", .EndsLine = true},
    {.Letter = 'S', .Flag = &SettingsRecord::SubdirsAlso, .Shown = Mark, .Label = "Subdirs also              "},
    {.Letter = 'T', .Read = TrueSizeSwitch, .Shown = Dots, .Label = "True size on disk", .EndsLine = true},
    {.Letter = 'U', .Flag = &SettingsRecord::TotalsOnly, .Shown = Mark, .Label = "show only totals          "},
    {.Letter = 'W',
     .Flag = &SettingsRecord::WideDisplay,
     .Shown = Mark,
     .Label = "Wide display       ",
     .EndsLine = true},
    {.Letter = 'X', .Flag = &SettingsRecord::HandleExe, .Shown = Mark, .Label = "handle EXE files          "},
    {.Letter = '*',
     .Flag = &SettingsRecord::AllDirectories,
     .Shown = Mark,
     .Label = "all directories",
     .EndsLine = true},
    {.Letter = '#', .Read = RedirectedSwitch},
    {.Letter = '?', .Read = HelpSwitch},
    {.Letter = ')', .Read = SettingsSwitch},
};
// clang-format on

// One switch from the front of the run; each removes what it consumes. A
// character that is no switch is skipped silently.
void ReadSwitch(Text<255>& run) {
  const char letter = run.first();
  for (const Switch& entry : Switches) {
    if (entry.Letter != letter) continue;
    if (entry.Flag == nullptr) {
      entry.Read(run);
      return;
    }
    uint8_t& flag = Settings.*entry.Flag;
    flag = Switched(flag, SwitchState(run));
    if (entry.Then != nullptr) entry.Then();
    return;
  }
  run.removeFront(1);
}

// A mask argument: its directory part goes to MaskDir, its name to MaskList.
void AddMaskArgument(Text<255> argument) {
  if (argument.last() == ':') argument.append(".\\");  // C: is C:.\, its current directory

  int k = 0;
  for (int position = argument.length(); position >= 1; --position) {
    if (IsPathSeparator(argument.at(position))) {
      k = position;
      break;
    }
  }
  if (k > 0) {
    if (k > 1) {
      MaskDir.assign(argument.view().substr(0, static_cast<size_t>(k - 1)));
    } else {
      MaskDir.assign("\\");
    }
    argument.removeFront(k);
  }

  const std::string_view whole = argument.view();
  const size_t dot = whole.find('.');
  Text<255> name(whole.substr(0, dot));
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : whole.substr(dot);

  // Every run of stars before the '.' becomes one star.
  for (size_t pair = name.view().find("**"); pair != std::string_view::npos; pair = name.view().find("**")) {
    Text<255> shorter(name.view().substr(0, pair));
    shorter.append(name.view().substr(pair + 1));
    name = shorter;
  }
  if (extension.empty() && name.last() != '*') name.append('*');

  Text<255> mask(name);
  mask.append(extension);
  if (MaskCount == MaxMasks) {
    Write(ResultChannel, "WARNING: only ");
    WriteNumber(ResultChannel, MaxMasks);
    Write(ResultChannel, " will be used !");
    EndLine(ResultChannel);
    return;
  }
  ++MaskCount;
  MaskList[MaskCount].assign(mask.view());
}

// The rules that reconcile the settings, in this order: each sees the
// effect of the ones before it.
void FinishSettings() {
  // Without archives the directory of a mask argument is where to look.
  if (Settings.GlobalSearch != 0 && Settings.SkipArchives != 0 && !StartDirGiven && !MaskDir.empty()) {
    Settings.StartDir.assign(MaskDir.view());
  }
  if (Settings.TotalsOnly != 0) {
    if (Settings.FullStatistics == 0) {
      Settings.FullStatistics = 1;
      ClusterFromFirstDrive = true;
    }
    Settings.BeautifulView = 0;
  }
  if (Settings.SkipArchives != 0 && (Settings.ArchiveNamesOnly != 0 || Settings.GlobalSearch == 0)) {
    WriteLine(ResultChannel, "What a stupid request ! Try option /)");
    BadRequest = true;
  }
  if (Settings.ArchiveNamesOnly != 0) Settings.GlobalSearch = 0;
  if (MaskCount == 0) {
    MaskList[1].assign("*");
    MaskCount = 1;
  }
  CompileMaskList();
  if (!(ArchiveMask == "*.*") && Settings.AllDirectories != 0 && Settings.SubdirsAlso != 0) {
    // A pattern other than *.* would hide the subdirectories from the one
    // enumeration that collects them.
    Settings.AllDirectories = 0;
  }
  if (Settings.SkipArchives != 0 && Settings.GlobalSearch != 0 && Settings.AllDirectories == 0 && MaskCount == 1) {
    // No archive is opened, so the enumeration itself may filter by the mask.
    ArchiveMask.assign(MaskList[1].view());
  }
  if (!ArchiveMask.contains('.')) {
    if (ArchiveMask.last() != '*') ArchiveMask.append('*');
    ArchiveMask.append(".*");
  }
  if (Settings.StartDir.last() == ':') Settings.StartDir.append(".\\");
  if (HelpWanted || ShowSettings) ShowHelp();
  if (BadRequest) StopProcess(ExitBadRequest);
}

}  // namespace

std::span<const Switch> SwitchTable() { return Switches; }

void ParseCommandLine() {
  ArchiveMask.assign("*.*");
  Bounds = BoundsOfSettings();
  MaskCount = 0;
  ClusterFromFirstDrive = false;
  StartDirGiven = false;
  MaskDir.clear();
  HelpWanted = false;
  ShowSettings = false;
  BadRequest = false;

  for (int index = 1; index <= ArgumentCount(); ++index) {
    if (Argument(index) == JsonOption) continue;  // taken by AnswerLinuxOptions
    Text<255> argument(Argument(index));
    // DOS never hands over an empty word; a host shell can (tx ''): it is
    // no mask and no switch.
    if (argument.empty()) continue;
    for (int position = 0; position < argument.length(); ++position) {
      char& c = argument.room[position];
      c = UpperAscii(c);
    }
    if (argument.first() == '?') {
      HelpWanted = true;
    } else if (argument.first() == '/' || argument.first() == '-') {
      argument.removeFront(1);
      while (!argument.empty()) ReadSwitch(argument);
    } else {
      AddMaskArgument(argument);
    }
  }
  FinishSettings();
}
