// The walk through the entry headers of one archive: the start of the walk
// by kind, the selection of each entry, and the sums of the matches. What
// it finds goes to the listing (archive/listing_sink.h).

#include "archive/archive_scanner.h"

#include <cstring>
#include <string>
#include <vector>

#include "run/run_data.h"
#include "archive/archive_entry.h"
#include "archive/archive_kinds.h"
#include "archive/listing_sink.h"
#include "archive/nested_containers.h"
#include "archive/open_failure.h"
#include "archive/recorded_entries.h"
#include "archive/unpacked_containers.h"
#include "archive/self_extractor.h"
#include "platform/allocation.h"
#include "platform/catalog.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "select/bounds.h"
#include "select/mask.h"
#include "run/dos_size.h"

namespace {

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
  const std::string_view name = entry.Name.view();
  if (name.empty() || entry.Skip || !(entry.Utf8Name ? Utf8BaseNameMatchesAnyMask(name) : BaseNameMatchesAnyMask(name)))
    return false;
  entry.Time = EntryTime(entry);
  return WithinBounds(entry.Time, entry.Unpacked);
}

void TakeMatch(std::string_view archivePath, const ArchiveEntry& entry, ListingSums& sums) {
  // The byte sums add the sizes as DOS showed them, the allocation sums
  // the true ones.
  const int64_t rounded = RoundToCluster(entry.Unpacked, Settings.ClusterSize);
  ++sums.Count;
  ++RunTotals.FilesFound;
  sums.Unpacked += DosSize(entry.Unpacked);
  sums.Packed += DosSize(entry.Packed);
  ++RunTotals.ArchivedFiles;
  RunTotals.ArchivedBytes += DosSize(entry.Unpacked);
  AddSize(RunTotals.ArchivedAlloc, rounded);
  AddSize(sums.Alloc, rounded);
  Listing.ArchiveMatch(archivePath, entry, sums.Count);
}

// Where the walk goes on past damage: for a kind that records its headers'
// places, the next one beyond the last header taken (whose sizes may be
// what was damaged), so that nothing already listed is read again.
std::optional<int64_t> ResumeAfterDamage(const ArchiveKind& kind, ArchiveWalk& walk, int64_t lastTaken) {
  if (kind.ResumeAfterDamage == nullptr) return std::nullopt;
  return kind.ResumeAfterDamage(walk, lastTaken);
}

// How many containers the archive being walked lies inside: 0 for an
// archive of the drive.
int NestingLevel = 0;

// The chain of containers that leads to the archive being walked: the
// archive of the drive, and the entries on the way in.
std::string ChainArchive;
std::vector<ContainerLink> ChainInside;

ContainerChain ChainTo(std::string_view path) { return {path, ChainArchive, ChainInside}; }

// A container that is not searched, named with the chain that leads to it.
void NotEntered(const InnerContainer& inner, std::string_view why) {
  ChainInside.push_back(inner.Entry);
  Listing.ContainerNotEntered(ChainTo(inner.Path), why);
  ChainInside.pop_back();
}

// An entry that is an archive itself, kept to be searched after the walk
// (TROVEX_NESTED=enter).
void KeepContainer(std::string_view archivePath, const ArchiveEntry& entry, std::vector<InnerContainer>& inner) {
  if (entry.Skip || entry.Name.empty()) return;
  const Text<10> type = ContainerType(entry.Name.view());
  if (type.empty()) return;
  // The one entry of an MS COMPRESS file keeps the file's own "_" name where
  // the header kept no last letter: that name tells what the file is, not
  // what it holds, and MS COMPRESS never packs its own output again.
  const ArchiveKind* kind = KindForArcType(type.view());
  if (kind != nullptr && kind->PlainWithoutSignature && kind == KindForArcType(ArcType.view())) return;
  InnerContainer container = InnerContainerOf(archivePath, entry, type, NestingLevel + 1);
  if (inner.size() < MostContainersPerArchive) {
    inner.push_back(std::move(container));
  } else {
    NotEntered(container, "more than " + std::to_string(MostContainersPerArchive) + " in one archive");
  }
}

// One entry the walk has taken: selected and listed, kept when it is a
// container. True when the walk ends with it: with archive names only, the
// first match is enough; but the containers among the entries after it are
// still to be kept, so such a walk goes on for them alone (enough) and ends
// as it would have at that match.
bool TakeEntry(std::string_view archivePath, ArchiveEntry& entry, ListingSums& sums, std::vector<InnerContainer>* inner,
               bool& enough) {
  if (!enough && IsSelected(entry)) TakeMatch(archivePath, entry, sums);
  if (inner != nullptr) KeepContainer(archivePath, entry, *inner);
  if (Settings.ArchiveNamesOnly && sums.Count > 0 && !enough) {
    ++RunTotals.ArchivesFound;
    if (inner == nullptr) return true;
    enough = true;
  }
  return false;
}

// Whether the walks are recorded for a catalog (tx-catalog build).
bool RecordingWalks = false;

// Each entry taken goes to the record of a walk recorded for a catalog,
// after the failed reads met before it.
void RecordEntry(const ArchiveEntry& entry, RecordedArchive& record) {
  if (entry.Skip || entry.Name.empty()) return;  // nothing any answer takes
  for (RecordedReport& report : TakeRecordedReports()) {
    report.At = static_cast<int32_t>(record.Entries.size());
    record.Reports.push_back(std::move(report));
  }
  record.Entries.push_back(RecordOf(entry));
  if (!ContainerType(entry.Name.view()).empty()) record.HoldsContainers = true;
}

// The walk through the headers, recorded where record is given.
WalkEnd WalkEntries(std::string_view archivePath, const ArchiveKind& kind, ArchiveWalk& walk, int64_t start,
                    ListingSums& sums, std::vector<InnerContainer>* inner, RecordedArchive* record) {
  int64_t position = start;
  int64_t lastTaken = start - 1;  // no header taken yet
  ArchiveEntry entry;
  bool enough = false;
  const auto ended = [&enough](WalkEnd end) { return enough ? WalkEnd::Enough : end; };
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
      if (kind.ReadsOwnHeaders) {
        bytesRead = MinimumHeaderBytes;  // not read: the reader takes none
      } else if (const uint8_t* held = HeldBytesAt(walk.Handle, position, HeaderBufferSize)) {
        std::memcpy(headerBuffer, held, HeaderBufferSize);
      } else {
        bytesRead = ReadFile(walk.Handle, headerBuffer, HeaderBufferSize);
        if (bytesRead < HeaderBufferSize) {
          std::memset(headerBuffer + bytesRead, 0, static_cast<size_t>(HeaderBufferSize - bytesRead));
        }
      }
      if (bytesRead < kind.ShortestHeader) {
        // A header beyond the end of the file: the entry before it was cut,
        // even in a kind whose walk ends wherever its bytes do.
        if (position <= walk.Length && kind.ShortReadEnds != nullptr &&
            kind.ShortReadEnds(walk, headerBuffer, bytesRead)) {
          return ended(WalkEnd::End);
        }
        damaged = true;
      } else {
        ResetEntry(entry);
        const HeaderResult result =
            kind.ReadEntryHeader(walk, kind.ReadsOwnHeaders ? nullptr : headerBuffer, bytesRead, position, entry);
        if (result == HeaderResult::End) return ended(WalkEnd::End);
        damaged = result == HeaderResult::Damaged;
      }
    }
    if (damaged) {
      if (position >= walk.End && walk.End != NoStatedEnd) return ended(WalkEnd::End);
      const std::optional<int64_t> resumed = ResumeAfterDamage(kind, walk, lastTaken);
      if (!resumed) return ended(WalkEnd::Damaged);
      position = *resumed;
      continue;
    }
    UseBackslashes(entry.Name);
    if (record != nullptr) RecordEntry(entry, *record);
    if (TakeEntry(archivePath, entry, sums, inner, enough)) return WalkEnd::Enough;
    lastTaken = position;
    // A step that does not lead forward is damage too.
    position = entry.Next > position ? entry.Next : -1;
  }
}

// The damage line is due where no failed read (reported already) cut the
// walk short, and not for a program, which may carry any data behind its
// image.
void ReportDamage(std::string_view archivePath, const ArchiveWalk& walk, bool program) {
  if (program || ReadFailed(walk.Handle)) return;
  Listing.ArchiveDamaged(archivePath, walk.Fault);
}

}  // namespace

namespace {

WalkEnd ScanOpened(std::string_view archivePath, int handle);
WalkEnd Replay(std::string_view archivePath, const RecordedArchive& walk);

// What the walk of an archive gives a catalog (tx-catalog build).
RecordedArchive RecordOfWalk(const ArchiveKind* kind, const std::optional<SelfExtractorKind>& found, WalkEnd end,
                             const ArchiveWalk& walk) {
  RecordedArchive record;
  if (kind != nullptr) record.Kind = kind->Extensions[0];
  if (found) record.KindFound = found->ArcType;
  static_assert(RecordedWalkDamaged == static_cast<uint8_t>(WalkEnd::Damaged));
  record.End = static_cast<uint8_t>(end);
  record.Fault = static_cast<uint8_t>(walk.Fault);
  record.ReadFailed = ReadFailed(walk.Handle);
  return record;
}

// The DOS paths of the disk images held in archives that the walk is in,
// the innermost last.
std::vector<std::string> HeldImagePaths;

// A disk image held in the archive being walked, open as handle: walked as
// a directory tree, the archives in it one level below it; or the line
// that says why it is not.
// An image inside an archive that could not be shown, named; recorded so
// for a catalog.
void ImageNotEntered(const InnerContainer& inner, std::string_view why) {
  NotEntered(inner, why);
  if (!RecordingWalks) return;
  RecordedArchive notEntered;
  notEntered.NotEntered = why;
  RecordArchive(inner.Path, notEntered);
}

// The image shown at its DOS path (from its bytes, or as a catalog
// recorded it) walked as a directory tree by the walk's own.
void WalkImage(const InnerContainer& inner, HeldImageShown shown) {
  switch (shown) {
    case HeldImageShown::Shown: break;
    case HeldImageShown::NoImage: ImageNotEntered(inner, "no FAT or ISO 9660 volume"); return;
    case HeldImageShown::Unreadable: ImageNotEntered(inner, "unreadable"); return;
    case HeldImageShown::PathTooLong: ImageNotEntered(inner, "path too long"); return;
  }
  const Text<10> outerType = ArcType;
  NestingLevel += 2;
  ChainInside.push_back(inner.Entry);
  HeldImagePaths.push_back(inner.Path);
  Listing.HeldImageEntered(ChainTo(inner.Path));
  const bool walked = WalkHeldImage(inner.Path);
  Listing.HeldImageLeft();
  HeldImagePaths.pop_back();
  ChainInside.pop_back();
  NestingLevel -= 2;
  ArcType = outerType;
  HideImageIn(inner.Path);
  if (!walked) ImageNotEntered(inner, "unreadable");
}

// An archive stored in the one being walked, searched as a window of its
// file, or one packed there, searched unpacked in memory, or as its catalog
// recorded it; or the line that says why it is not.
// The inner archive searched, as the one being walked is: from its bytes, or
// from its recorded walk.
void SearchInner(const InnerContainer& inner, uint64_t size, int handle, const RecordedArchive* recorded) {
  Listing.ArchiveProgress(inner.Path, static_cast<int32_t>(DosSize(size)));
  ++RunTotals.ArchivesRead;
  const Text<10> outerType = ArcType;
  ArcType = inner.ArcType;
  ++NestingLevel;
  ChainInside.push_back(inner.Entry);
  if (recorded != nullptr) {
    Replay(inner.Path, *recorded);
  } else {
    ScanOpened(inner.Path, handle);
  }
  ChainInside.pop_back();
  --NestingLevel;
  ArcType = outerType;
}

void SearchContainer(const InnerContainer& inner, int outerHandle) {
  if (!inner.NotEntered.empty()) {
    NotEntered(inner, inner.NotEntered);
    return;
  }
  if (const std::optional<RecordedArchive> recorded = RecordedArchiveAt(inner.Path)) {
    if (!recorded->NotEntered.empty()) {
      NotEntered(inner, recorded->NotEntered);
    } else if (inner.Image) {
      WalkImage(inner, WalkHeldImage != nullptr && ShowRecordedImage(inner.Path) ? HeldImageShown::Shown
                                                                                 : HeldImageShown::NoImage);
    } else {
      SearchInner(inner, inner.Size, -1, &*recorded);
    }
    return;
  }
  if (RecordingWalks) BeginRecordedItem();
  UnpackedContainer unpacked;
  OpenResult opened;
  uint64_t size = inner.Size;
  if (inner.Stored) {
    opened = OpenWindowOf(outerHandle, inner.DataAt, static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)),
                          inner.Path, inner.Time);
  } else {
    unpacked = UnpackContainer(inner, outerHandle);
    if (!unpacked.NotEntered.empty()) {
      // A read of the outer file that failed (reported already) cut the
      // packed data short: the container is unread, not damaged.
      const bool unread = unpacked.Unpacked.End == UnpackEnd::Damaged && ReadFailed(outerHandle);
      if (unread) unpacked.NotEntered = "unreadable";
      NotEntered(inner, unpacked.NotEntered);
      if (RecordingWalks) {
        RecordedArchive notEntered;
        notEntered.NotEntered = unpacked.NotEntered;
        RecordArchive(inner.Path, notEntered);
      }
      return;
    }
    size = unpacked.Unpacked.Size;
    opened = OpenMemoryFile(unpacked.Unpacked.Bytes.get(), static_cast<int64_t>(size), inner.Path, inner.Time);
  }
  if (inner.Image) {
    WalkImage(inner, WalkHeldImage == nullptr ? HeldImageShown::NoImage : ShowImageIn(opened.handle, inner.Path));
    CloseFile(opened.handle);
    ReleaseUnpacked(unpacked);
    return;
  }
  SearchInner(inner, size, opened.handle, nullptr);
  ReleaseUnpacked(unpacked);
}

WalkEnd ScanOpened(std::string_view archivePath, int handle) {
  ArchiveWalk walk;
  walk.Handle = handle;
  walk.Length = FileSize(walk.Handle);
  walk.Path = archivePath;
  std::optional<int64_t> start;
  const ArchiveKind* kind = nullptr;
  std::optional<SelfExtractorKind> found;
  const bool program = ArcType.view() == SelfExtractorExtension;  // the detection names the kind inside
  if (program) {
    if ((found = DetectSelfExtractor(archivePath, walk, NestingLevel > 0))) {
      kind = KindForArcType(found->ArcType);
      start = found->Start;
      Listing.ArchiveKindFound(found->ArcType);
    }
  } else {
    kind = KindForArcType(ArcType.view());
    if (kind != nullptr) start = kind->FirstEntryPosition(walk);
  }
  Listing.ArchiveOpened(kind == nullptr ? std::string_view() : kind->Extensions[0], ChainTo(archivePath));
  ListingSums sums;
  if (!start || kind == nullptr) {
    // A kind that finds no first entry is damaged; a program without an
    // archive behind it, or a file a loose extension named without the
    // kind's signature, is no archive.
    const bool damaged = kind != nullptr && !kind->PlainWithoutSignature;
    const WalkEnd end = damaged ? WalkEnd::Damaged : WalkEnd::Unread;
    Listing.ArchiveEnd(archivePath, sums, end);
    if (damaged) ReportDamage(archivePath, walk, program);
    if (RecordingWalks) RecordArchive(archivePath, RecordOfWalk(kind, found, end, walk));
    CloseFile(walk.Handle);
    return end;
  }

  walk.Start = *start;
  std::vector<InnerContainer> inner;
  RecordedArchive record;
  const WalkEnd end = WalkEntries(archivePath, *kind, walk, *start, sums, EnterNestedContainers() ? &inner : nullptr,
                                  RecordingWalks ? &record : nullptr);
  Listing.ArchiveEnd(archivePath, sums, end);
  if (end == WalkEnd::Damaged) ReportDamage(archivePath, walk, program);
  if (RecordingWalks) {
    RecordedArchive ended = RecordOfWalk(kind, found, end, walk);
    ended.Entries = std::move(record.Entries);
    ended.Reports = std::move(record.Reports);
    ended.HoldsContainers = record.HoldsContainers;
    RecordArchive(archivePath, ended);
  }
  for (const InnerContainer& container : inner) SearchContainer(container, walk.Handle);
  CloseFile(walk.Handle);
  return end;
}

// The walk of an archive as a catalog recorded it: its entries taken as the
// headers read are, its end, the kind found and the damage as they were.
// An archive the build did not walk is one not opened.
WalkEnd Replay(std::string_view archivePath, const RecordedArchive& walk) {
  if (!walk.Walked) {
    Listing.ArchiveOpened({}, ChainTo(archivePath));
    Listing.ArchiveEnd(archivePath, ListingSums{}, WalkEnd::Unread);
    return WalkEnd::Unread;
  }
  const bool program = ArcType.view() == SelfExtractorExtension;
  if (program && !walk.KindFound.empty()) Listing.ArchiveKindFound(walk.KindFound);
  Listing.ArchiveOpened(walk.Kind, ChainTo(archivePath));
  ListingSums sums;
  std::vector<InnerContainer> inner;
  std::vector<InnerContainer>* kept = EnterNestedContainers() ? &inner : nullptr;
  bool enough = false;
  WalkEnd end = static_cast<WalkEnd>(walk.End);
  // The failed reads met before each entry, as the walk met them; those
  // met after it (At -1) once its inner archives are searched.
  size_t report = 0;
  const auto reportUpTo = [&walk, &report](size_t at) {
    for (; report < walk.Reports.size() && walk.Reports[report].At >= 0 &&
           static_cast<size_t>(walk.Reports[report].At) <= at;
         ++report)
      ReportAgain(walk.Reports[report]);
  };
  ArchiveEntry entry;
  for (size_t k = 0; k < walk.Entries.size() && end != WalkEnd::Enough; ++k) {
    PollKeyboard();
    reportUpTo(k);
    LoadRecorded(walk.Entries[k], entry);
    if (TakeEntry(archivePath, entry, sums, kept, enough)) end = WalkEnd::Enough;
  }
  if (end != WalkEnd::Enough) reportUpTo(SIZE_MAX);
  if (enough) end = WalkEnd::Enough;
  Listing.ArchiveEnd(archivePath, sums, end);
  if (end == WalkEnd::Damaged && !program && !walk.ReadFailed)
    Listing.ArchiveDamaged(archivePath, static_cast<ArchiveFault>(walk.Fault));
  for (const InnerContainer& container : inner) SearchContainer(container, -1);
  for (; report < walk.Reports.size(); ++report)
    if (walk.Reports[report].At < 0) ReportAgain(walk.Reports[report]);
  return end;
}

}  // namespace

namespace {

WalkEnd ScanArchiveFile(std::string_view archivePath, int32_t fileSize) {
  Listing.ArchiveProgress(archivePath, fileSize);
  ++RunTotals.ArchivesRead;
  if (const std::optional<RecordedArchive> recorded = RecordedArchiveAt(archivePath))
    return Replay(archivePath, *recorded);
  if (RecordingWalks) BeginRecordedItem();
  const OpenResult opened = OpenReadOnly(archivePath);
  if (opened.handle < 0) {
    if (!PassedOverWhenUnopened(opened)) FatalError(opened.error, "ScanArchive");
    Listing.ArchiveOpened({}, ChainTo(archivePath));
    Listing.ArchiveEnd(archivePath, ListingSums{}, WalkEnd::Unread);
    if (RecordingWalks) {
      RecordedArchive unopened;
      unopened.End = static_cast<uint8_t>(WalkEnd::Unread);
      RecordArchive(archivePath, unopened);
    }
    return WalkEnd::Unread;
  }
  if (NestingLevel == 0) StartUnpackingInside(archivePath, FileSize(opened.handle));
  return ScanOpened(archivePath, opened.handle);
}

}  // namespace

WalkEnd ScanArchive(std::string_view archivePath, int32_t fileSize) {
  if (NestingLevel == 0) {
    ChainArchive.assign(archivePath);
    ChainInside.clear();
    return ScanArchiveFile(archivePath, fileSize);
  }
  // An archive on a disk image held in an archive: its path on the image is
  // one more link of the chain, a level below the image, which may be the
  // deepest.
  const std::string_view image = HeldImagePaths.empty() ? std::string_view() : HeldImagePaths.back();
  ContainerLink link;
  link.Name.assign(archivePath.substr(std::min(archivePath.size(), image.size() + 1)));
  ChainInside.push_back(link);
  WalkEnd end = WalkEnd::Unread;
  if (NestingLevel > MostNestedLevels)
    Listing.ContainerNotEntered(ChainTo(archivePath), TooDeepReason());
  else
    end = ScanArchiveFile(archivePath, fileSize);
  ChainInside.pop_back();
  return end;
}

void RecordArchiveWalks() { RecordingWalks = true; }
