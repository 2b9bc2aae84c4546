// The walk through the entry headers of one archive: progress line, start
// of the walk by kind, selection of each entry, its listing in the form the
// settings ask for, and the archive's totals.

#include "archive/archive_scanner.h"

#include <cstring>

#include "run/run_data.h"
#include "archive/archive_entry.h"
#include "archive/archive_kinds.h"
#include "archive/open_failure.h"
#include "archive/self_extractor.h"
#include "platform/allocation.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "select/bounds.h"
#include "select/mask.h"
#include "run/number_text.h"
#include "run/text_helpers.h"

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

// What one call keeps about its archive.
struct ArchiveListing {
  uint32_t MatchCount = 0;
  int64_t SumUnpacked = 0;
  int64_t SumPacked = 0;
  int64_t SumAlloc = 0;
  int EntryColumn = 0;
};

void WriteArchiveName(Channel channel, std::string_view archivePath) {
  if (!Settings.NamesOnly) Write(channel, "Archive ");
  Write(channel, archivePath);
}

void ShowProgressLine(std::string_view archivePath, int32_t fileSize) {
  BrightVideo();
  CarriageReturn(ScreenChannel);
  if (Redirected) ClearToEndOfLine();
  if (ArchiveSizeShown()) {
    WriteNumber(ScreenChannel, fileSize, ProgressSizeColumn);
    Write(ScreenChannel, "  ");
  }
  WriteArchiveName(ScreenChannel, archivePath);
  ClearToEndOfLine();
}

// Packed as a percentage of unpacked, "100%" for nothing unpacked.
void WritePercentage(int64_t packed, int64_t unpacked) {
  if (unpacked <= 0) {
    Write(ResultChannel, "100%");
    return;
  }
  WriteNumber(ResultChannel, packed * 100 / unpacked, PercentColumn);
  Write(ResultChannel, "%");
}

void WriteTableLine(const ArchiveEntry& entry) {
  WriteName(ResultChannel, entry.Name.view(), entry.Utf8Name, NameColumn);
  Write(ResultChannel, " ");
  Write(ResultChannel, entry.Method.view());
  WriteNumber(ResultChannel, entry.Unpacked, SizeColumn);
  Write(ResultChannel, " ");
  WriteNumber(ResultChannel, entry.Packed, SizeColumn);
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

void WriteWideName(const ArchiveEntry& entry, ArchiveListing& listing) {
  ++listing.EntryColumn;
  // Only the directory goes: a ':' in the name stays, as the wide form shows it.
  Write(ResultChannel, "  ");
  WriteName(ResultChannel, AfterLastBackslash(entry.Name.view()), entry.Utf8Name, WideNameColumn);
  if (listing.EntryColumn == WideNamesPerLine) {
    Write(ResultChannel, " ");
    EndLine(ResultChannel);
    listing.EntryColumn = 0;
  } else {
    Write(ResultChannel, "  ");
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

// Archivers that store '/' between the parts of a path get DOS's '\\'.
void UseBackslashes(Text<255>& name) {
  char* at = name.room;
  char* const end = name.room + name.count;
  while (at < end) {
    at = static_cast<char*>(std::memchr(at, '/', static_cast<size_t>(end - at)));
    if (at == nullptr) return;
    *at++ = '\\';
  }
}

// The name test first: most entries fail it, and their stored Unix times
// need no conversion for the bound test.
bool IsSelected(ArchiveEntry& entry) {
  if (entry.Name.empty() || entry.Skip || !BaseNameMatchesAnyMask(entry.Name.view())) return false;
  entry.Time = TimeOrZero(EntryTime(entry));
  return WithinBounds(entry.Time, entry.Unpacked);
}

void TakeMatch(std::string_view archivePath, const ArchiveEntry& entry, ArchiveListing& listing) {
  if (listing.MatchCount == 0) WriteHeading(archivePath);
  const int32_t rounded = RoundToCluster(entry.Unpacked, Settings.ClusterSize);
  ++listing.MatchCount;
  ++RunTotals.FilesFound;
  listing.SumUnpacked += entry.Unpacked;
  listing.SumPacked += entry.Packed;
  ++RunTotals.ArchivedFiles;
  RunTotals.ArchivedBytes += entry.Unpacked;
  RunTotals.ArchivedAlloc += rounded;
  listing.SumAlloc += rounded;
  if (Settings.TotalsOnly || Settings.ArchiveNamesOnly) return;
  if (Settings.WideDisplay) {
    WriteWideName(entry, listing);
  } else if (Settings.NamesOnly) {
    WriteName(ResultChannel, entry.Name.view(), entry.Utf8Name);
    EndLine(ResultChannel);
  } else {
    WriteTableLine(entry);
  }
}

// Where the walk goes on past damage: for a kind that records its headers'
// places, the next one beyond the last header taken (whose sizes may be
// what was damaged), so that nothing already listed is read again.
std::optional<int64_t> ResumeAfterDamage(const ArchiveKind& kind, ArchiveWalk& walk, int64_t lastTaken) {
  if (kind.ResumeAfterDamage == nullptr) return std::nullopt;
  return kind.ResumeAfterDamage(walk, lastTaken);
}

WalkEnd WalkEntries(std::string_view archivePath, const ArchiveKind& kind, ArchiveWalk& walk, int64_t start,
                    ArchiveListing& listing) {
  int64_t position = start;
  int64_t lastTaken = start - 1;  // no header taken yet
  ArchiveEntry entry;
  for (;;) {
    // A damaged or looping archive must not hang the run: every step leads
    // forward, and a step beyond what 64 bits hold stops at NoStatedEnd.
    bool damaged = position < 0 || position >= walk.End;
    if (!damaged) {
      PollKeyboard();
      // What the read leaves unfilled is cleared, so no field shows bytes of
      // an earlier header. Most headers lie in the bytes the file's window
      // holds, copied at once (the readers may read the file again, which
      // can fill the window anew).
      uint8_t headerBuffer[HeaderBufferSize];
      int bytesRead = HeaderBufferSize;
      if (const uint8_t* held = HeldBytesAt(walk.Handle, position, HeaderBufferSize)) {
        std::memcpy(headerBuffer, held, HeaderBufferSize);
      } else {
        bytesRead = ReadFile(walk.Handle, headerBuffer, HeaderBufferSize);
        if (bytesRead < HeaderBufferSize) {
          std::memset(headerBuffer + bytesRead, 0, static_cast<size_t>(HeaderBufferSize - bytesRead));
        }
      }
      if (bytesRead < MinimumHeaderBytes) {
        if (kind.ShortReadEnds != nullptr && kind.ShortReadEnds(walk, headerBuffer, bytesRead)) return WalkEnd::End;
        damaged = true;
      } else {
        ResetEntry(entry);
        const HeaderResult result = kind.ReadEntryHeader(walk, headerBuffer, bytesRead, position, entry);
        if (result == HeaderResult::End) return WalkEnd::End;
        damaged = result == HeaderResult::Damaged;
      }
    }
    if (damaged) {
      if (position >= walk.End && walk.End != NoStatedEnd) return WalkEnd::End;
      const std::optional<int64_t> resumed = ResumeAfterDamage(kind, walk, lastTaken);
      if (!resumed) return WalkEnd::Damaged;
      position = *resumed;
      continue;
    }
    UseBackslashes(entry.Name);
    if (IsSelected(entry)) TakeMatch(archivePath, entry, listing);
    if (Settings.ArchiveNamesOnly && listing.MatchCount > 0) {
      ++RunTotals.ArchivesFound;
      return WalkEnd::Enough;
    }
    lastTaken = position;
    // A step that does not lead forward is damage too.
    position = entry.Next > position ? entry.Next : -1;
  }
}

void WriteTotals(const ArchiveListing& listing) {
  if (!Settings.WideDisplay && !Settings.TotalsOnly) {
    Write(ResultChannel, TotalsRule);
    EndLine(ResultChannel);
  }
  Text<255> label = FilesText(listing.MatchCount);
  label.append(' ');
  if (listing.SumAlloc != 0) {
    label.append('(');
    label.append(NumberText(listing.SumAlloc).view());
    label.append(')');
  }
  Write(ResultChannel, FitText(label.view(), Settings.WideDisplay ? WideTotalsLabelColumn : TotalsLabelColumn).view());
  WriteNumber(ResultChannel, listing.SumUnpacked, SizeColumn);
  Write(ResultChannel, " ");
  WriteNumber(ResultChannel, listing.SumPacked, SizeColumn);
  Write(ResultChannel, " ");
  WritePercentage(listing.SumPacked, listing.SumUnpacked);
  EndLine(ResultChannel);
}

// One console line for an archive whose walk ended at damage, so a short
// listing is never taken for the whole archive. Not for a program, which
// may carry any data behind its image, nor where a failed read (reported
// already) cut the walk short.
void ReportDamage(std::string_view archivePath, int handle, bool program) {
  if (program || ReadFailed(handle)) return;
  BrightVideo();
  CarriageReturn(ScreenChannel);
  Write(ScreenChannel, "Damaged archive ");
  Write(ScreenChannel, archivePath);
  ClearToEndOfLine();
  NormalVideo();
  EndLine(ScreenChannel);
}

void EndOfWalk(const ArchiveListing& listing) {
  if (Settings.WideDisplay && listing.EntryColumn > 0) EndLine(ResultChannel);
  if (listing.MatchCount == 0) return;
  if (Settings.ArchiveNamesOnly) return;
  if (Settings.NamesOnly || !Settings.FullStatistics) {
    EndLine(ResultChannel);
    return;
  }
  WriteTotals(listing);
  EndLine(ResultChannel);
}

}  // namespace

bool ArchiveSizeShown() { return Settings.ArchiveNamesOnly && Settings.FullStatistics && !Redirected; }

WalkEnd ScanArchive(std::string_view archivePath, int32_t fileSize) {
  ShowProgressLine(archivePath, fileSize);
  ++RunTotals.ArchivesRead;

  const OpenResult opened = OpenReadOnly(archivePath);
  if (opened.handle < 0) {
    if (!PassedOverWhenUnopened(opened.error)) FatalError(opened.error, "ScanArchive");
    CarriageReturn(ScreenChannel);
    return WalkEnd::Unread;
  }
  ArchiveWalk walk;
  walk.Handle = opened.handle;
  std::optional<int64_t> start;
  const ArchiveKind* kind = nullptr;
  const bool program = ArcType.view() == SelfExtractorExtension;  // the detection names the kind inside
  if (program) {
    start = DetectSelfExtractor(archivePath, walk);
    kind = KindForArcType(ArcType.view());
  } else {
    kind = KindForArcType(ArcType.view());
    if (kind != nullptr) start = kind->FirstEntryPosition(walk);
  }
  CarriageReturn(ScreenChannel);
  if (!start || kind == nullptr) {
    // A kind that finds no first entry is damaged; a program without an
    // archive behind it is no archive.
    if (kind != nullptr) ReportDamage(archivePath, walk.Handle, program);
    CloseFile(walk.Handle);
    return kind == nullptr ? WalkEnd::Unread : WalkEnd::Damaged;
  }

  ArchiveListing listing;
  walk.Start = *start;
  const WalkEnd end = WalkEntries(archivePath, *kind, walk, *start, listing);
  EndOfWalk(listing);
  if (end == WalkEnd::Damaged) ReportDamage(archivePath, walk.Handle, program);
  CloseFile(walk.Handle);
  return end;
}
