// The DOS layouts of an archive's matches: the progress line, the heading
// at the first match, one line per entry as a table, wide names or bare
// names, and the archive's totals.

#include "list/archive_layouts.h"

#include "run/dos_size.h"
#include "run/number_text.h"
#include "run/run_data.h"
#include "run/text_helpers.h"
#include "platform/console.h"

namespace {

constexpr std::string_view TableHeader = "File name                      Methd UnpSize  PakSize Prct    Date    Time ";
constexpr std::string_view TableRule = "------------------------------ ----- -------  ------- ----  --------- -----";
constexpr std::string_view TotalsRule = "------------------------------       -------  -------";
constexpr int NameColumn = 30;
constexpr int SizeColumn = 8;
constexpr int PercentColumn = 3;
constexpr int WideNameColumn = 12;
constexpr int WideNamesPerLine = 5;
constexpr int TotalsLabelColumn = 36;
constexpr int WideTotalsLabelColumn = 24;
constexpr int ProgressSizeColumn = 9;

// The wide names written on the current line of the archive being listed.
int EntryColumn = 0;

void WriteArchiveName(Channel channel, std::string_view archivePath) {
  if (!Settings.NamesOnly) Write(channel, "Archive ");
  Write(channel, archivePath);
}

// Packed as a percentage of unpacked, "100%" for nothing unpacked. Formed
// from the true sizes; a packed size too large to be multiplied by 100
// (only a damaged header holds one) is divided first.
void WritePercentage(uint64_t packed, uint64_t unpacked) {
  if (unpacked == 0) {
    Write(ResultChannel, "100%");
    return;
  }
  constexpr uint64_t Hundred = 100;
  const uint64_t percent = packed <= UINT64_MAX / Hundred ? packed * Hundred / unpacked : packed / unpacked * Hundred;
  WriteNumber(ResultChannel, static_cast<int64_t>(percent > INT64_MAX ? INT64_MAX : percent), PercentColumn);
  Write(ResultChannel, "%");
}

// The entry's name (or the part of it given) as its archive stored it.
void WriteEntryName(const ArchiveEntry& entry, std::string_view name, int width = 0) {
  if (entry.OemInResults) {
    WriteUnicodeName(ResultChannel, name, width);
  } else {
    WriteName(ResultChannel, name, entry.Utf8Name, width);
  }
}

// At the first match: the archive's heading, then the table header.
void WriteHeading(std::string_view archivePath) {
  if (Redirected && (Settings.ArchiveNamesOnly || !Settings.EveryName)) {
    WriteArchiveName(ResultChannel, archivePath);
    EndLine(ResultChannel);
  }
  if (!Redirected) {
    NormalVideo();
    EndLine(ScreenChannel);
  }
  if (!Settings.WideDisplay && !Settings.TotalsOnly && !Settings.NamesOnly && !Settings.ArchiveNamesOnly) {
    Write(ResultChannel, TableHeader);
    EndLine(ResultChannel);
    Write(ResultChannel, TableRule);
    EndLine(ResultChannel);
  }
}

void TableLine(std::string_view archivePath, const ArchiveEntry& entry, uint32_t number) {
  if (number == 1) WriteHeading(archivePath);
  WriteEntryName(entry, entry.Name.view(), NameColumn);
  Write(ResultChannel, " ");
  Write(ResultChannel, entry.Method.view());
  WriteNumber(ResultChannel, DosSize(entry.Unpacked), SizeColumn);
  Write(ResultChannel, " ");
  WriteNumber(ResultChannel, DosSize(entry.Packed), SizeColumn);
  Write(ResultChannel, " ");
  WritePercentage(entry.Packed, entry.Unpacked);
  if (entry.Time != 0) {
    const DateTime when = UnpackTime(entry.Time);
    Write(ResultChannel, "  ");
    Write(ResultChannel, DateText(when).view());
    Write(ResultChannel, " ");
    Write(ResultChannel, TimeText(when).view());
  }
  EndLine(ResultChannel);
}

void WideName(std::string_view archivePath, const ArchiveEntry& entry, uint32_t number) {
  if (number == 1) WriteHeading(archivePath);
  ++EntryColumn;
  // Only the directory goes: a ':' in the name stays, as the wide form shows it.
  Write(ResultChannel, "  ");
  WriteEntryName(entry, AfterLastBackslash(entry.Name.view()), WideNameColumn);
  if (EntryColumn == WideNamesPerLine) {
    Write(ResultChannel, " ");
    EndLine(ResultChannel);
    EntryColumn = 0;
  } else {
    Write(ResultChannel, "  ");
  }
}

void BareName(std::string_view archivePath, const ArchiveEntry& entry, uint32_t number) {
  if (number == 1) WriteHeading(archivePath);
  WriteEntryName(entry, entry.Name.view());
  EndLine(ResultChannel);
}

// Totals only, or the names of archives: the heading alone.
void HeadingOnly(std::string_view archivePath, const ArchiveEntry&, uint32_t number) {
  if (number == 1) WriteHeading(archivePath);
}

void WriteTotals(const ListingSums& sums) {
  if (!Settings.WideDisplay && !Settings.TotalsOnly) {
    Write(ResultChannel, TotalsRule);
    EndLine(ResultChannel);
  }
  Text<255> label = FilesText(sums.Count);
  label.append(' ');
  if (sums.Alloc != 0) {
    label.append('(');
    label.append(NumberText(sums.Alloc).view());
    label.append(')');
  }
  Write(ResultChannel, FitText(label.view(), Settings.WideDisplay ? WideTotalsLabelColumn : TotalsLabelColumn).view());
  WriteNumber(ResultChannel, sums.Unpacked, SizeColumn);
  Write(ResultChannel, " ");
  WriteNumber(ResultChannel, sums.Packed, SizeColumn);
  Write(ResultChannel, " ");
  WritePercentage(static_cast<uint64_t>(sums.Packed), static_cast<uint64_t>(sums.Unpacked));
  EndLine(ResultChannel);
}

}  // namespace

void ShowArchiveProgress(std::string_view archivePath, int32_t fileSize) {
  BrightVideo();
  CarriageReturn(ScreenChannel);
  if (Redirected) ClearToEndOfLine();
  if (Listing.ArchiveSizeShown) {
    WriteNumber(ScreenChannel, fileSize, ProgressSizeColumn);
    Write(ScreenChannel, "  ");
  }
  WriteArchiveName(ScreenChannel, archivePath);
  ClearToEndOfLine();
}

void ShowProgramKind(std::string_view kind) {
  if (Settings.NamesOnly) return;
  Write(ScreenChannel, " (");
  Write(ScreenChannel, kind);
  Write(ScreenChannel, ")");
}

void EndArchiveProgress(std::string_view) { CarriageReturn(ScreenChannel); }

ArchiveMatchSlot ArchiveMatchLayout() {
  if (Settings.TotalsOnly || Settings.ArchiveNamesOnly) return HeadingOnly;
  if (Settings.WideDisplay) return WideName;
  if (Settings.NamesOnly) return BareName;
  return TableLine;
}

void EndArchiveListing(std::string_view, const ListingSums& sums, WalkEnd) {
  const bool lineOpen = EntryColumn > 0;
  EntryColumn = 0;
  if (Settings.WideDisplay && lineOpen) EndLine(ResultChannel);
  if (sums.Count == 0) return;
  if (Settings.ArchiveNamesOnly) return;
  if (Settings.NamesOnly || !Settings.FullStatistics) {
    EndLine(ResultChannel);
    return;
  }
  WriteTotals(sums);
  EndLine(ResultChannel);
}

void ShowContainerNotEntered(const ContainerChain& container, std::string_view why) {
  BrightVideo();
  CarriageReturn(ScreenChannel);
  Write(ScreenChannel, "Not entered ");
  Write(ScreenChannel, container.Path);
  Write(ScreenChannel, " (");
  Write(ScreenChannel, why);
  Write(ScreenChannel, ")");
  ClearToEndOfLine();
  NormalVideo();
  EndLine(ScreenChannel);
}

void ShowDamagedArchive(std::string_view archivePath, ArchiveFault fault) {
  BrightVideo();
  CarriageReturn(ScreenChannel);
  Write(ScreenChannel, fault == ArchiveFault::EncryptedHeaders ? "Encrypted headers in archive " : "Damaged archive ");
  Write(ScreenChannel, archivePath);
  ClearToEndOfLine();
  NormalVideo();
  EndLine(ScreenChannel);
}
