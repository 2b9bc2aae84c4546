#pragma once
// The catalog of the drives: tx-catalog records what a walk of every drive
// meets, and tx with TROVEX_CATALOG=FILE answers from it as that walk
// would have. The catalog's drives are then drives of their own kind: their
// directories are read from the catalog, and an archive on them is not
// opened: its recorded walk is handed to the archive scanner, which takes
// its entries as it takes the headers it reads (RecordedArchiveAt).
//
// The failed reads a build meets are recorded with the directory or
// archive they were met at and reported again when an answer reaches it,
// so the console lines and the exit code are those of the walk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/disk.h"

// One entry header the walk took, as the catalog keeps it: what the
// selection, the layouts and the search of inner archives read of it.
struct RecordedEntry {
  std::string Name;  // as the walk took it ('\' between its parts)
  std::string Method;
  uint32_t Time = 0;                // packed, where the kind stores it so
  std::optional<int64_t> UnixTime;  // Unix seconds, where the kind stores those
  uint64_t Unpacked = 0;
  uint64_t Packed = 0;
  uint8_t Flags = 0;  // RecordedEntryFlag bits
  uint32_t Crc = 0;
  uint8_t CrcBits = 0;
  int64_t DataAt = -1;
  int64_t DataSize = -1;
  uint8_t Packing = 0;  // the archive layer's PackMethod
};
enum RecordedEntryFlag : uint8_t {
  Utf8NameFlag = 1,
  OemInResultsFlag = 2,
  StoredFlag = 4,
  EncryptedFlag = 8,
  SplitFlag = 16,
};

// A failed read the build met, reported again where an answer meets it:
// in an archive's walk before the entry At (the count of entries taken
// before it), or with At -1 after the walk (its close).
struct RecordedReport {
  std::string DosPath;
  int HostErrno = 0;
  int32_t At = 0;
  friend bool operator==(const RecordedReport&, const RecordedReport&) = default;
};
// The console line of a recorded failed read, and its DOS number for the
// exit code, as when it was met.
void ReportAgain(const RecordedReport& report);
// The failed reads reported since the item being recorded began, or since
// the last take: the archive scanner takes them as it goes, to tell where
// each was met.
std::vector<RecordedReport> TakeRecordedReports();

// How the walk through one archive went: the kind it was opened as ("" for
// none: not opened, no archive behind a program), the kind found inside a
// program, the entries taken, how it ended (the values of the listing's
// WalkEnd and ArchiveFault), the failed reads met, and whether a read of it
// failed.
// The End of a walk that ended at damage (WalkEnd::Damaged; the archive
// scanner checks that the two agree).
constexpr uint8_t RecordedWalkDamaged = 1;

struct RecordedArchive {
  std::string Kind;
  std::string KindFound;
  std::vector<RecordedEntry> Entries;
  std::vector<RecordedReport> Reports;
  uint8_t End = 0;
  uint8_t Fault = 0;
  bool ReadFailed = false;
  bool Walked = true;            // false for one the build did not walk (another TROVEX_KINDS)
  bool HoldsContainers = false;  // an entry names an archive kind (searched with TROVEX_NESTED=enter)
  // Why an archive inside an archive was not searched, found only as it was
  // unpacked ("damaged data"); empty for one searched.
  std::string NotEntered;
};

// ---- Building (tx-catalog build) ----------------------------------------

// A new catalog to be written in place of file; false, with why, when it
// cannot be made. The letters of the drives to record, in the order of the
// table.
bool StartRecording(const std::string& file, std::string& error);
std::vector<char> DriveLetters();
// The failed reads reported from here on belong to what is recorded next.
void BeginRecordedItem();
// The current directory recorded with everything it lists, each entry's
// details asked for; the entries but "." and ".." are handed back.
std::vector<FoundEntry> RecordCurrentDirectory();
// A directory that could not be entered (why: the host's report of it, else
// it is gone). Not one whose path is too long: that is the DOS view's rule.
void RecordUnenteredDirectory(std::string_view dosPath);
// An archive's walk; an inner one's path is the chain of its containers.
void RecordArchive(std::string_view dosPath, const RecordedArchive& walk);
// The archives walked in a directory and below it, by the extension of
// their names, for an answer that passes over the directory to count.
void RecordTreeArchives(std::string_view dosPath, const std::vector<std::pair<std::string, uint32_t>>& counts);
// Where the recording stands (the directory that the archives recorded lie
// in), kept while an image inside an archive is recorded and put back after.
struct RecordingPlace {
  int64_t Directory = 0;
  std::string Path;
};
RecordingPlace CurrentRecordingPlace();
void ResumeRecordingAt(const RecordingPlace& place);
// A drive, once its walk is done.
void RecordDrive(char letter);
// The catalog committed and put in place; false, with why, when any write
// of it failed (the previous catalog then stays).
bool FinishRecording(std::string& error);
// Records the settings the build ran with (TROVEX_KINDS and the like).
void RecordSetting(std::string_view key, std::string_view value);
// The file being written removed, for a build that stops before its end.
void AbandonRecording();

// ---- What a catalog holds (tx-catalog info) -----------------------------

struct RecordedDriveSummary {
  char Letter = 'C';
  std::string Source;  // the host directory or image file it was read from
  std::string Kind;    // "directory" or "image"
  uint32_t AllocationUnit = 0;
  int64_t ReadAt = 0;  // Unix seconds
  int64_t Dirs = 0;
  int64_t Files = 0;
  int64_t Archives = 0;
  int64_t Entries = 0;
};
struct CatalogSummary {
  int64_t Built = 0;
  std::vector<std::pair<std::string, std::string>> Settings;  // the meta rows but "built"
  std::vector<RecordedDriveSummary> Drives;
};
// std::nullopt, with why, when file is no catalog.
std::optional<CatalogSummary> SummaryOfCatalog(const std::string& file, std::string& error);

// ---- Refreshing (tx-catalog refresh) ------------------------------------

// The catalog in file opened to be brought up to date where it stands, in
// one transaction, under the settings it was built with, its drives taken
// from their recorded sources: each source that is there now is a drive of
// the table; one that is not (gone, or the empty mount point of media not
// mounted) is named once on standard error and keeps what was recorded of
// it. The recording calls above then write only what differs from what is
// recorded, and FinishRecording removes what the drives no longer hold.
// False, with why; busy when another run is refreshing it now.
bool StartRefreshing(const std::string& file, std::string& error, bool& busy);
// In a refresh: the archive at a DOS path in the directory just recorded
// is the file it was (the same identity): what was recorded of it and of
// the archives inside it is kept, and it need not be opened. Never in a
// build.
bool KeepUnchangedArchive(std::string_view dosPath);

// ---- Answering (TROVEX_CATALOG) -----------------------------------------

// The recorded walk of the archive at a DOS path; std::nullopt when the path
// is on no drive of a catalog. An
// archive the build did not walk (another TROVEX_KINDS) is one not opened.
std::optional<RecordedArchive> RecordedArchiveAt(std::string_view dosPath);

// What an answer may pass over: the text that every name it can match
// begins with (one for each mask, in capitals; an entry's name after its
// path), whether inner archives are searched, and which archives the walk
// reads (by the extension of their names).
struct CatalogPruning {
  std::vector<std::string> Prefixes;
  bool Nested = false;
  bool (*ArchiveRead)(std::string_view extension) = nullptr;
};
// From here on PassOverRecorded tells the directories of the catalog's
// drives that hold nothing the answer lists or reports. False, and nothing
// is passed over, where the drives are no catalog's or it was built with
// fewer archive kinds or without inner archives where the answer has them.
bool PruneRecordedAnswer(const CatalogPruning& plan);
// Whether the walk may pass over the directory at dosPath and everything
// below it, with the count of the archives it would have read there.
bool PassOverRecorded(std::string_view dosPath, uint32_t& archivesRead);

// An image inside an archive on a catalog's drive shown at its DOS path as
// the catalog recorded its directories (HideImageIn hides it again); false
// where the drive is no catalog's.
bool ShowRecordedImage(std::string_view dosPath);

// The catalogs the drives are answered from, in the order TROVEX_CATALOG
// names them, and when each was last built or refreshed (Unix seconds);
// none when the drives are read.
struct CatalogInUse {
  std::string File;
  int64_t Built = 0;
};
std::vector<CatalogInUse> AnsweringFromCatalogs();
