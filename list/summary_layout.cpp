// The DOS layout of the run's totals: the disk, archived and archive-name
// lines as the settings ask, and the total line or "No file found.".

#include "list/summary_layout.h"

#include "run/dos_size.h"
#include "run/number_text.h"
#include "run/run_data.h"
#include "run/text_helpers.h"
#include "platform/console.h"

namespace {

// "(16 Kb)" for a positive byte sum, empty otherwise.
Text<255> KbText(int64_t bytes) {
  Text<255> text;
  // The division below drops the remainder, so 1 to 1023 bytes still show as "(0 Kb)" and only a
  // sum of zero or less gives no text.
  if (bytes <= 0) return text;
  text.append('(');
  text.append(NumberText(bytes / 1024).view());
  text.append(" Kb)");
  return text;
}

const char* Plural(bool several) { return several ? "s" : ""; }

void WriteDescription(std::string_view a, std::string_view b = {}, std::string_view c = {}, std::string_view d = {}) {
  Text<255> text;
  text.append(a);
  text.append(b);
  text.append(c);
  text.append(d);
  // The disk, archived and total lines share this width, so changing it affects the byte column of
  // all three.
  Write(ResultChannel, FitText(text.view(), 23).view());
}

void WriteArchiveNamesLine() {
  WriteNumber(ResultChannel, RunTotals.ArchivesFound, 4);
  Write(ResultChannel, " archive");
  // Zero takes the singular here ("0 archive found."), unlike the archive count in
  // WriteArchivedLine, which tests for != 1.
  Write(ResultChannel, Plural(RunTotals.ArchivesFound > 1));
  Write(ResultChannel, " found.");
  EndLine(ResultChannel);
}

void WriteDiskLine() {
  WriteNumber(ResultChannel, RunTotals.DiskFiles, 4);
  Write(ResultChannel, " ");
  WriteDescription("file", Plural(RunTotals.DiskFiles > 1), " on disk");
  WriteNumber(ResultChannel, RunTotals.DiskBytes, 8);
  Write(ResultChannel, " bytes ");
  Write(ResultChannel, KbText(RunTotals.DiskAlloc).view());
  EndLine(ResultChannel);
}

void WriteArchivedLine() {
  WriteNumber(ResultChannel, RunTotals.ArchivedFiles, 4);
  Write(ResultChannel, " ");
  WriteDescription("archived file", Plural(RunTotals.ArchivedFiles > 1));
  WriteNumber(ResultChannel, RunTotals.ArchivedBytes, 8);
  Write(ResultChannel, " bytes ");
  // Fitted to a fixed width, even when KbText is empty, because the archive count follows on the
  // same line; the disk line ends here and needs no fitting.
  Write(ResultChannel, FitText(KbText(RunTotals.ArchivedAlloc).view(), 10).view());
  Write(ResultChannel, "    ");
  WriteNumber(ResultChannel, RunTotals.ArchivesRead);
  Write(ResultChannel, " archive");
  Write(ResultChannel, Plural(RunTotals.ArchivesRead != 1));
  EndLine(ResultChannel);
}

// Reached only with FilesFound above zero, as WriteSummary handles zero itself.
void WriteTotalLine() {
  const char* plural = Plural(RunTotals.FilesFound != 1);
  WriteNumber(ResultChannel, RunTotals.FilesFound, 4);
  Write(ResultChannel, " ");
  // The plural is appended twice: several matches read "files founds".
  WriteDescription("file", plural, " found", plural);
  if (Settings.FullStatistics != 0) {
    WriteNumber(ResultChannel, RunTotals.DiskBytes + RunTotals.ArchivedBytes, 8);
    Write(ResultChannel, " bytes ");
    // A local copy, because AddSize changes its first argument and RunTotals must keep the disk
    // sum.
    int64_t allocated = RunTotals.DiskAlloc;
    AddSize(allocated, RunTotals.ArchivedAlloc);
    Write(ResultChannel, KbText(allocated).view());
    EndLine(ResultChannel);
    // The second line end leaves a blank line after the total, only with full statistics.
    EndLine(ResultChannel);
  } else {
    EndLine(ResultChannel);
  }
}

}  // namespace

// Clears what progress left on the screen, then writes the result lines. It only reads RunTotals,
// so the counts must be final when it is called.
void WriteSummary() {
  NormalVideo();
  // The current screen line is wiped before the summary is written, except when every name is
  // shown and the output is not redirected.
  if (Redirected || Settings.EveryName == 0) {
    CarriageReturn(ScreenChannel);
    ClearToEndOfLine();
  }
  // With results going elsewhere, the screen needs a line end of its own.
  if (Redirected) EndLine(ScreenChannel);

  const bool diskFound = RunTotals.DiskFiles > 0;
  const bool archivedFound = RunTotals.ArchivedFiles > 0;
  if (Settings.FullStatistics != 0) {
    // Listing archive names only replaces both count lines, and the test further down then leaves
    // out the total and "No file found." as well.
    if (Settings.ArchiveNamesOnly != 0) {
      WriteArchiveNamesLine();
    } else {
      if (diskFound) WriteDiskLine();
      if (archivedFound) WriteArchivedLine();
    }
  }
  // Matches of one kind only get no total line: the disk or archived line
  // already gives the count.
  if (Settings.ArchiveNamesOnly == 0 && diskFound == archivedFound) {
    if (RunTotals.FilesFound == 0) {
      Write(ResultChannel, "No file found.");
      EndLine(ResultChannel);
    } else {
      WriteTotalLine();
    }
  }
}
