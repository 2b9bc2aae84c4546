/*
 * Writes out one directory from the entries the scanner left in FileTable. ListDirectory puts a
 * heading where the layout has one, goes through the table once, adding up sizes and writing each
 * entry in the layout the settings select, and closes with the sums if FullStatistics is on. With
 * no entries it writes at most a short heading. Entries and totals go to ResultChannel; the
 * directory heading goes to ScreenChannel unless output is redirected, taking over the progress
 * line.
 */
#include "walk/directory_listing.h"

#include "run/run_data.h"
#include "platform/allocation.h"
#include "platform/console.h"
#include "walk/file_table.h"
#include "run/text_helpers.h"

namespace {

constexpr std::string_view ColumnHeader = "File name       Size     Date     Time ";
constexpr std::string_view ColumnRule = "------------  -------  ---------  -----";
constexpr std::string_view TotalsRule = "              -------";

void WriteDirectoryName(Channel channel) {
  Write(channel, "Directory ");
  Write(channel, StripSlash(CurrentDir.view()).view());
}

void WriteHeader() {
  // Lines in these two layouts carry the directory themselves, so the progress line is just wiped.
  if (Settings.BeautifulView != 0 || Settings.NamesOnly != 0) {
    NormalVideo();
    ClearToEndOfLine();
  } else if (Redirected) {
    WriteDirectoryName(ResultChannel);
    ClearToEndOfLine();
    EndLine(ResultChannel);
  } else {
    // Over the progress line, which stays on the screen as the heading.
    CarriageReturn(ScreenChannel);
    WriteDirectoryName(ScreenChannel);
    ClearToEndOfLine();
    NormalVideo();
    EndLine(ScreenChannel);
  }
}

// Name, size, date and time: the columns of the standard and beautiful lines.
void WriteEntryColumns(const FileEntry& entry, const DateTime& when) {
  Write(ResultChannel, FitText(entry.Name.view(), 12).view());
  Write(ResultChannel, " ");
  // Width 8 after a 12-column name and one space ends the size in column 21, the right edge of the
  // Size rule.
  WriteNumber(ResultChannel, entry.Size, 8);
  Write(ResultChannel, "  ");
  Write(ResultChannel, DateText(when).view());
  Write(ResultChannel, "  ");
  Write(ResultChannel, TimeText(when).view());
}

void WriteEntry(const FileEntry& entry) {
  const DateTime when = UnpackTime(entry.Time);
  // The order of the tests is the precedence: NamesOnly beats TotalsOnly, which beats
  // BeautifulView, then WideDisplay.
  if (Settings.NamesOnly != 0) {
    Write(ResultChannel, CurrentDir.view());
    Write(ResultChannel, entry.Name.view());
    EndLine(ResultChannel);
  } else if (Settings.TotalsOnly != 0) {
    // Only the totals are shown.
  } else if (Settings.BeautifulView != 0) {
    WriteEntryColumns(entry, when);
    Write(ResultChannel, "  ");
    Write(ResultChannel, CurrentDir.view());
    EndLine(ResultChannel);
  } else if (Settings.WideDisplay != 0) {
    ++WideColumn;
    Write(ResultChannel, "  ");
    Write(ResultChannel, FitText(entry.Name.view(), 12).view());
    // Four names of 16 columns and a fifth of 14, without its trailing gap, make a row of 78.
    if (WideColumn == 5) {
      EndLine(ResultChannel);
      WideColumn = 0;
    } else {
      Write(ResultChannel, "  ");
    }
  } else {
    WriteEntryColumns(entry, when);
    EndLine(ResultChannel);
  }
}

void WriteTotals() {
  if (Settings.WideDisplay == 0 && Settings.TotalsOnly == 0) {
    Write(ResultChannel, TotalsRule);
    EndLine(ResultChannel);
  }
  Write(ResultChannel, FitText(FilesText(FileCount).view(), 13).view());
  Write(ResultChannel, " ");
  WriteNumber(ResultChannel, DirBytes, 7);
  Write(ResultChannel, "  (");
  WriteNumber(ResultChannel, DirAlloc);
  Write(ResultChannel, ")");
  EndLine(ResultChannel);
}

void ListDirectoryWithoutMatches() {
  if (Settings.ArchiveNamesOnly != 0 || Settings.EveryName == 0) return;
  if (Redirected) {
    WriteDirectoryName(ResultChannel);
    EndLine(ResultChannel);
  } else {
    // The progress line stays visible above the cursor.
    NormalVideo();
    EndLine(ScreenChannel);
  }
}

}  // namespace

void ListDirectory() {
  if (FileCount == 0) {
    ListDirectoryWithoutMatches();
    return;
  }
  WideColumn = 0;
  BrightVideo();
  DirBytes = 0;
  DirAlloc = 0;
  WriteHeader();
  NormalVideo();
  if (Settings.BeautifulView == 0 && Settings.NamesOnly == 0 && Settings.WideDisplay == 0 &&
      Settings.TotalsOnly == 0) {
    Write(ResultChannel, ColumnHeader);
    EndLine(ResultChannel);
    Write(ResultChannel, ColumnRule);
    EndLine(ResultChannel);
  }
  for (uint32_t i = 1; i <= FileCount; ++i) {
    const FileEntry& entry = FileTable.entries[i];
    // Summed here rather than in WriteEntry, so the totals hold in every layout, TotalsOnly
    // included.
    DirBytes += entry.Size;
    DirAlloc += RoundToCluster(entry.Size, Settings.ClusterSize);
    PollKeyboard();
    WriteEntry(entry);
  }
  // Ends a row left partly filled: 7 names leave WideColumn at 2, while 10 leave it at 0 and need
  // no further line end.
  if (Settings.WideDisplay != 0 && WideColumn != 0) EndLine(ResultChannel);
  if (Settings.FullStatistics != 0) WriteTotals();
  if (Settings.NamesOnly == 0) EndLine(ResultChannel);
}
