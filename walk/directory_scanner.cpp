#include "walk/directory_scanner.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "run/run_data.h"
#include "archive/archive_kinds.h"
#include "archive/archive_scanner.h"
#include "archive/listing_sink.h"
#include "archive/nested_containers.h"
#include "platform/allocation.h"
#include "platform/catalog.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "platform/read_ahead.h"
#include "select/bounds.h"
#include "select/mask.h"
#include "walk/directory_listing.h"
#include "walk/file_table.h"
#include "run/dos_size.h"
#include "run/exit_codes.h"
#include "run/dot_names.h"
#include "run/ascii.h"

namespace {

constexpr uint8_t EveryKindButLabel = AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory | AttrArchive;

// What the two tests of a file by its name read: the masks and the
// switches that decide whether plain files are searched for and which
// archives are looked into.
struct NameTests {
  const CompiledMasks* masks = nullptr;
  bool searchFiles = true;
  bool skipArchives = false;
  bool handleExe = false;
  bool zippedImages = false;  // IMZ files are searched as the ZIPs they are
};

NameTests LiveNameTests() {
  return {&CompiledMaskList, Settings.GlobalSearch != 0, Settings.SkipArchives != 0, Settings.HandleExe != 0,
          EnterNestedContainers()};
}

// A plain file searched for, and an archive to look into (by its extension).
bool SearchedFor(const NameTests& tests, std::string_view name) {
  return tests.searchFiles && MatchesAnyMaskOf(*tests.masks, name);
}
bool ArchiveToScan(const NameTests& tests, std::string_view extension) {
  if (tests.skipArchives) return false;
  if (extension == SelfExtractorExtension) return tests.handleExe;
  if (extension == ZippedImageExtension) return tests.zippedImages;
  return NamesArchiveKind(extension);
}

// The name tests of the walk on a copy of what they read, for the helpers
// that read ahead: what the walk will want of a file (see ExamineFile).
struct InterestCopy {
  CompiledMasks masks;
  NameTests tests;
};

ReadAheadInterest InterestIn(const InterestCopy& copy, std::string_view dosName) {
  if (ArchiveToScan(copy.tests, ExtensionOf(dosName))) return ReadAheadInterest::Contents;
  if (SearchedFor(copy.tests, dosName)) return ReadAheadInterest::Details;
  return ReadAheadInterest::None;
}

void AddMatch(const FoundEntry& found, PackedTime time) {
  MakeRoomForOneMore();
  ++FileCount;
  ++RunTotals.FilesFound;
  ++RunTotals.DiskFiles;
  FileEntry& entry = FileTable.entries[FileCount];
  entry.Name = found.Name;
  entry.Time = time;
  entry.Size = found.Size;
  entry.Attr = found.Attr;
  RunTotals.DiskBytes += DosSize(found.Size);
  AddSize(RunTotals.DiskAlloc, RoundToCluster(found.Size, Settings.ClusterSize));
}

// The name test and the bound test are both pure, so the name goes first:
// the time and size of a file are asked for only when its name matches, or
// when it is an archive whose size is shown; an archive is otherwise only
// opened, so it costs no status lookup of its own.
void ExamineFile(const Enumeration& entries, FoundEntry& found) {
  const std::string_view extension = ExtensionOf(found.Name.view());
  const NameTests tests = LiveNameTests();
  const bool named = SearchedFor(tests, found.Name.view());
  const bool archive = ArchiveToScan(tests, extension);
  // Details that cannot be read leave the file alone (the failure is reported).
  if ((named || (archive && Listing.ArchiveSizeShown)) && !EntryDetails(entries, found)) return;
  if (named && WithinBounds(found.Time, found.Size)) {
    AddMatch(found, found.Time);
  }
  if (!archive) return;
  ArcType.assign(extension == ZippedImageExtension ? ZippedImageArcType : extension);
  Text<255> archivePath = CurrentDir;
  archivePath.append(found.Name.view());
  ScanArchive(archivePath.view(), DosSize(found.Size));
}

// The subdirectories found with AllDirectories off: a second enumeration of
// names without extension, each entered as soon as it is returned.
void VisitSubdirectoriesWithoutExtension() {
  Enumeration subdirectories;
  FoundEntry found;
  bool more = FindFirst("*.", AttrDirectory, subdirectories, found);
  while (more) {
    if ((found.Attr & AttrDirectory) != 0 && !IsDotName(found.Name.view())) ScanDirectory(found.Name.view());
    more = FindNext(subdirectories, found);
  }
}

// Whether the walk may pass over subdirectories the catalog it answers from
// says hold nothing it lists (PrepareCatalogAnswer).
bool PassingOver = false;

// The text every name a mask fits begins with, in capitals: what comes
// before its first wildcard, without a last '.' (a name without extension
// takes one before it is matched).
std::string LiteralPrefix(std::string_view mask) {
  std::string prefix;
  for (const char c : mask) {
    if (c == '*' || c == '?' || c == '#') break;
    prefix += UpperAscii(c);
  }
  if (!prefix.empty() && prefix.back() == '.') prefix.pop_back();
  return prefix;
}

}  // namespace

std::string_view ExtensionOf(std::string_view name) {
  const size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1, 3);
}

namespace {

// The directory just entered, which is the current one: its files
// examined and listed, then its subdirectories walked.
void ScanEntered() {
  CurrentDir = CurrentDirectory();
  if (CurrentDir.last() != '\\') CurrentDir.append('\\');
  if (ClusterFromFirstDrive) {
    ClusterFromFirstDrive = false;
    Settings.ClusterSize = ClusterSizeOf(CurrentDir.first());
  }
  Listing.DirectoryEntered(CurrentDir.view());
  FileCount = 0;

  // The subdirectories met by the one enumeration, visited after the
  // listing, in enumeration order.
  std::vector<Text<12>> subdirectories;
  Enumeration entries;
  FoundEntry found;
  bool more = FindFirst(ArchiveMask.view(), EveryKindButLabel, entries, found, Details::OnRequest);
  PollKeyboard();
  while (more) {
    if ((found.Attr & AttrDirectory) != 0) {
      if (Settings.AllDirectories != 0 && !IsDotName(found.Name.view())) subdirectories.push_back(found.Name);
    } else {
      ExamineFile(entries, found);
    }
    PollKeyboard();
    more = FindNext(entries, found);
  }
  entries = Enumeration{};

  ListDirectory();

  if (Settings.SubdirsAlso != 0) {
    if (Settings.AllDirectories != 0) {
      for (const Text<12>& name : subdirectories) ScanDirectory(name.view());
    } else {
      VisitSubdirectoriesWithoutExtension();
    }
  }
}

}  // namespace

void ScanDirectory(std::string_view pathArgument) {
  const Text<127> path(pathArgument);
  if (PassingOver && Depth > 0) {
    // Where the walk is now (CurrentDir names the directory it last entered).
    Text<255> directory = CurrentDirectory();
    if (directory.last() != '\\') directory.append('\\');
    directory.append(path.view());
    uint32_t archivesRead = 0;
    if (PassOverRecorded(directory.view(), archivesRead)) {
      RunTotals.ArchivesRead += archivesRead;
      return;
    }
  }
  ++Depth;
  if (!ChangeDirectory(path.view())) {
    --Depth;
    Listing.DirectoryInvalid(path.view());
    return;
  }
  ScanEntered();
  --Depth;
  if (Depth != 0 && !ChangeDirectory("..")) FatalError(PathNotFound, "ScanDirectory");
  Listing.DirectoryLeft();
}

bool ScanHeldImage(std::string_view dosPath) {
  // The image is met while a directory is read (the archive that holds it
  // is one of its files): that directory's matches so far, its path and
  // its depth wait until the image's walk is done.
  const Text<255> directory = CurrentDir;
  const Text<255> current = CurrentDirectory();
  const std::vector<FileEntry> pending(FileTable.entries + 1, FileTable.entries + 1 + FileCount);
  const uint8_t depth = Depth;
  // The image's root is left by changing back, never by "..": what lies
  // above it is the archive, no directory.
  Depth = 1;
  const bool entered = ChangeDirectory(dosPath);
  if (entered) {
    ScanEntered();
    Listing.DirectoryLeft();
  }
  Depth = depth;
  if (!ChangeDirectory(current.view())) FatalError(PathNotFound, "ScanHeldImage");
  CurrentDir = directory;
  FileCount = 0;
  for (const FileEntry& entry : pending) {
    MakeRoomForOneMore();
    FileTable.entries[++FileCount] = entry;
  }
  return entered;
}

void PrepareReadAhead() {
  auto copy = std::make_shared<InterestCopy>();
  copy->tests = LiveNameTests();
  copy->masks = *copy->tests.masks;
  copy->tests.masks = &copy->masks;
  AllowReadAhead([copy = std::shared_ptr<const InterestCopy>(copy)](
                     std::string_view dosName) { return InterestIn(*copy, dosName); },
                 Settings.SubdirsAlso != 0);
}

void PrepareCatalogAnswer() {
  // Where every directory is listed, or only some files are looked at,
  // nothing is passed over.
  if ((Settings.EveryName != 0 && Settings.ArchiveNamesOnly == 0) || !(ArchiveMask == "*.*")) return;
  CatalogPruning plan;
  for (int k = 1; k <= MaskCount; ++k) {
    std::string prefix = LiteralPrefix(MaskList[k].view());
    if (prefix.empty()) return;  // a mask that any name may fit
    plan.Prefixes.push_back(std::move(prefix));
  }
  plan.Nested = EnterNestedContainers();
  plan.ArchiveRead = [](std::string_view extension) { return ArchiveToScan(LiveNameTests(), extension); };
  PassingOver = PruneRecordedAnswer(plan);
}
