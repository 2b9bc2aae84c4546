#include "app/help_screen.h"

#include <cstdint>

#include "app/switches.h"
#include "run/ascii.h"
#include "run/run_data.h"
#include "platform/console.h"
#include "platform/process.h"
#include "run/text_helpers.h"
#include "run/exit_codes.h"

#ifndef TROVEX_VERSION
#error "TROVEX_VERSION, the project's version, is defined by the build"
#endif

namespace {

void Line(std::string_view text) { WriteLine(ResultChannel, text); }

void Put(std::string_view text) { Write(ResultChannel, text); }

// The mark of a flag: its byte is the index into FlagMarks. A patched block
// with another value than 0 or 1 counts as on, as every flag test does, and
// never reads past the two marks.
void Mark(uint8_t flag) { WriteChar(ResultChannel, FlagMarks[flag != 0 ? 1 : 0]); }

// The switches as the switch table lays them out.
void OptionList() {
  for (const Switch& entry : SwitchTable()) {
    if (entry.Shown == SwitchShown::Not) continue;
    Put("  /");
    WriteChar(ResultChannel, LowerAscii(entry.Letter));
    switch (entry.Shown) {
      case SwitchShown::WithMark:
        Put(" ");
        Mark(Settings.*entry.Flag);
        Put("  ");
        break;
      case SwitchShown::WithDots: Put("... "); break;
      default: Put("    "); break;
    }
    Put(entry.Label);
    if (entry.Value != nullptr) {
      Put(FitText(entry.Value(), entry.ValueWidth));
      Put(" ");
    }
    if (entry.EndsLine) EndLine(ResultChannel);
  }
}

// The masks between the code page 437 guillemets, all on one line; the
// cursor stays behind the last of them.
void MaskLine() {
  Put("Mask(s):            ");
  for (int k = 1; k <= MaskCount; ++k) {
    WriteChar(ResultChannel, '\xAF');
    Put(FitText(MaskList[k], 16));
    WriteChar(ResultChannel, '\xAE');
    Put("  ");
  }
}

void Description() {
  Line("TX looks all over the disks through archives created by Arj, PkZip, Lha,");
  Line("LhArc, PkArc/PkPak, Arc, Zoo, StuffIt and Tpz for the specified masks.");
  Line("Exemples: TX *.DOC >MyFile.lst     Result is in \"MYFILE.LST\"");
  Line("          TX *.DOC /gmFREE*.ZIP    Only looks in FREE*.ZIP archives");
  Line("          TX *.DOC /rC:\\UTIL       Start searching in C:\\Util");
  Line("          TX -cgmDOC.ZIP -tC       Shows true size after unpacking on C:");
}

}  // namespace

void ShowHelp() {
  if (!ShowSettings) {
    Line("Usage: TX [Mask*.*] [*Mask*] [/Parameter(s)] [-Parameter(s)]");
    EndLine(ResultChannel);
  }
  OptionList();
  if (ShowSettings) {
    MaskLine();
  } else {
    EndLine(ResultChannel);
    Description();
  }
  StopProcess(ExitDone);
}

void AnswerLinuxOptions() {
  for (int index = 1; index <= ArgumentCount(); ++index) {
    const std::string_view argument = Argument(index);
    if (argument == JsonOption) JsonLines = true;
    if (argument != "--help" && argument != "--version") continue;
    BindResultToStandardOutput();
    if (argument == "--version") {
      WriteLine(ResultChannel, "tx (Trovex) " TROVEX_VERSION);
      StopProcess(ExitDone);
    }
    WriteLine(ResultChannel, Banner);
    ArchiveMask.assign("*.*");  // what the screen shows when no /m is given
    ShowHelp();
  }
}
