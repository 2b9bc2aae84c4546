// The DOS layouts of a directory's matching plain files: the progress line,
// the heading, one line per file as a table, beautiful lines, wide names or
// full paths, and the directory's totals.

#include "list/directory_layouts.h"

#include "run/dos_size.h"
#include "run/run_data.h"
#include "run/text_helpers.h"
#include "platform/console.h"

namespace {

// Name, blank and size fill 12 + 1 + 8 = 21 columns, the same as the rule's 12 dashes, 2 blanks
// and 7 dashes; changing a width means changing these strings too.
constexpr std::string_view ColumnHeader = "File name       Size     Date     Time ";
constexpr std::string_view ColumnRule = "------------  -------  ---------  -----";
constexpr std::string_view TotalsRule = "              -------";
constexpr int NameColumn = 12;
constexpr int SizeColumn = 8;
// 13 for the label, one blank and 7 for the sum again end at column 21, under the dashes of
// TotalsRule.
constexpr int TotalsLabelColumn = 13;
constexpr int TotalsSizeColumn = 7;
// Each name takes 2 + 12 + 2 columns, and the fifth drops its trailing blanks: 4 * 16 + 14 = 78,
// which fits an 80-column line.
constexpr int WideNamesPerLine = 5;

// The wide names written on the current line of the directory being listed.
int WideColumn = 0;

void WriteDirectoryName(Channel channel, std::string_view directory) {
  Write(channel, "Directory ");
  Write(channel, StripSlash(directory).view());
}

// Name, size, date and time: the columns of the standard and beautiful lines.
void WriteEntryColumns(const FileEntry& entry) {
  const DateTime when = UnpackTime(entry.Time);
  Write(ResultChannel, FitText(entry.Name.view(), NameColumn).view());
  Write(ResultChannel, " ");
  WriteNumber(ResultChannel, DosSize(entry.Size), SizeColumn);
  Write(ResultChannel, "  ");
  Write(ResultChannel, DateText(when).view());
  Write(ResultChannel, "  ");
  Write(ResultChannel, TimeText(when).view());
}

// Nothing is put between the two parts, so the directory must arrive with its trailing backslash.
void FullPath(std::string_view directory, const FileEntry& entry) {
  Write(ResultChannel, directory);
  Write(ResultChannel, entry.Name.view());
  EndLine(ResultChannel);
}

void NoLine(std::string_view, const FileEntry&) {}

void BeautifulLine(std::string_view directory, const FileEntry& entry) {
  WriteEntryColumns(entry);
  Write(ResultChannel, "  ");
  // The directory comes last because its length varies; the columns before it stay aligned.
  Write(ResultChannel, directory);
  EndLine(ResultChannel);
}

void WideName(std::string_view, const FileEntry& entry) {
  ++WideColumn;
  Write(ResultChannel, "  ");
  Write(ResultChannel, FitText(entry.Name.view(), NameColumn).view());
  if (WideColumn == WideNamesPerLine) {
    EndLine(ResultChannel);
    // Back to 0 on a full line, so EndDirectoryListing can tell a finished line from an open one.
    WideColumn = 0;
  } else {
    Write(ResultChannel, "  ");
  }
}

void TableLine(std::string_view, const FileEntry& entry) {
  WriteEntryColumns(entry);
  EndLine(ResultChannel);
}

void WriteTotals(const ListingSums& sums) {
  if (Settings.WideDisplay == 0 && Settings.TotalsOnly == 0) {
    Write(ResultChannel, TotalsRule);
    EndLine(ResultChannel);
  }
  Write(ResultChannel, FitText(FilesText(sums.Count).view(), TotalsLabelColumn).view());
  Write(ResultChannel, " ");
  WriteNumber(ResultChannel, sums.Unpacked, TotalsSizeColumn);
  Write(ResultChannel, "  (");
  // Last on the line, so it needs no column width.
  WriteNumber(ResultChannel, sums.Alloc);
  Write(ResultChannel, ")");
  EndLine(ResultChannel);
}

// Writes nothing unless every name is asked for; the progress line then remains for the next one
// to overwrite.
void ListDirectoryWithoutMatches(std::string_view directory) {
  if (Settings.ArchiveNamesOnly != 0 || Settings.EveryName == 0) return;
  if (Redirected) {
    WriteDirectoryName(ResultChannel, directory);
    EndLine(ResultChannel);
  } else {
    // The progress line stays visible above the cursor.
    NormalVideo();
    EndLine(ScreenChannel);
  }
}

}  // namespace

void ShowDirectoryProgress(std::string_view directory) {
  BrightVideo();
  CarriageReturn(ScreenChannel);
  WriteDirectoryName(ScreenChannel, directory);
  ClearToEndOfLine();
  // With the cursor back at the start, later text overwrites this line, while a bare EndLine keeps
  // it as a heading.
  CarriageReturn(ScreenChannel);
  NormalVideo();
}

void EndDirectoryProgress() {
  CarriageReturn(ScreenChannel);
  ClearToEndOfLine();
  NormalVideo();
}

void ShowInvalidDirectory(std::string_view path) {
  if (Settings.EveryName == 0 || Settings.NamesOnly != 0) return;
  if (Redirected) {
    Write(ResultChannel, "Invalid directory ");
    Write(ResultChannel, path);
    ClearToEndOfLine();
    EndLine(ResultChannel);
  } else {
    BrightVideo();
    CarriageReturn(ScreenChannel);
    Write(ScreenChannel, "Invalid directory ");
    Write(ScreenChannel, path);
    ClearToEndOfLine();
    NormalVideo();
    EndLine(ScreenChannel);
  }
}

void WriteDirectoryHeading(std::string_view directory) {
  // A count left over from the previous directory would break the first wide line too early.
  WideColumn = 0;
  BrightVideo();
  // These layouts put the directory on each file's line, so the progress text is cleared instead
  // of becoming a heading.
  if (Settings.BeautifulView != 0 || Settings.NamesOnly != 0) {
    NormalVideo();
    ClearToEndOfLine();
  } else if (Redirected) {
    WriteDirectoryName(ResultChannel, directory);
    ClearToEndOfLine();
    EndLine(ResultChannel);
  } else {
    // Over the progress line, which stays on the screen as the heading.
    CarriageReturn(ScreenChannel);
    WriteDirectoryName(ScreenChannel, directory);
    ClearToEndOfLine();
    NormalVideo();
    EndLine(ScreenChannel);
  }
  NormalVideo();
  // The same four settings that DirectoryFileLayout tests before it falls back to TableLine; keep
  // the two in step, or the header appears over another layout.
  if (Settings.BeautifulView == 0 && Settings.NamesOnly == 0 && Settings.WideDisplay == 0 && Settings.TotalsOnly == 0) {
    Write(ResultChannel, ColumnHeader);
    EndLine(ResultChannel);
    Write(ResultChannel, ColumnRule);
    EndLine(ResultChannel);
  }
}

// The order decides when several settings are on: names only with totals only still gives full
// paths, and totals only wins over beautiful and wide.
DirectoryFileSlot DirectoryFileLayout() {
  if (Settings.NamesOnly != 0) return FullPath;
  if (Settings.TotalsOnly != 0) return NoLine;
  if (Settings.BeautifulView != 0) return BeautifulLine;
  if (Settings.WideDisplay != 0) return WideName;
  return TableLine;
}

void EndDirectoryListing(std::string_view directory, const ListingSums& sums) {
  if (sums.Count == 0) {
    ListDirectoryWithoutMatches(directory);
    return;
  }
  // Closes a partly filled line before the totals: 7 names leave 2 on an open line, while 10 leave
  // the count at 0 and need no further line end.
  if (Settings.WideDisplay != 0 && WideColumn != 0) EndLine(ResultChannel);
  if (Settings.FullStatistics != 0) WriteTotals(sums);
  // A blank line separates directories, except in a bare list of paths.
  if (Settings.NamesOnly == 0) EndLine(ResultChannel);
}
