#pragma once
// The catalog file: what a walk of the drives met, recorded in SQLite so
// that tx answers from it as the walk would have (TROVEX_CATALOG). This
// room alone links SQLite; it knows rows, not drives or archives. The
// tables are a stable interface that users may query themselves (the
// manual page of tx-catalog lists them):
//
//   meta      key, value          when the catalog was built, the settings it was built with
//   drives    one per letter      its source, kind, allocation unit, when it was read, its root
//   dirs      one per directory   DOS path, host path, why it could not be entered, identity
//   files     one per entry       of a directory, subdirectories too, in the order DOS lists them
//   archives  one per archive     inner ones under the chain of their paths; how the walk ended
//   entries   one per header      of an archive that the walk took, in its order
//   reports   failed reads        met at a directory or archive, replayed there
//
// A build writes a new file beside the old one in one transaction and
// renames it into place once whole, so a build stopped at any point leaves
// the previous catalog as it was.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/catalog.h"

constexpr int CatalogFormat = 1;  // PRAGMA user_version of the schema below

// The identity of a host directory or file, for a refresh to tell what
// changed (0 where there is none: inside an image).
struct CatalogIdentity {
  int64_t Device = 0;
  int64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
  friend bool operator==(const CatalogIdentity&, const CatalogIdentity&) = default;
};

struct CatalogDriveRow {
  char Letter = 'C';
  std::string Source;  // the absolute host path of its directory or image file
  std::string Kind;    // "directory" or "image"
  uint32_t AllocationUnit = 0;
  int64_t ReadAt = 0;  // Unix seconds when its walk ended
  int64_t Root = 0;    // dirs.id of its root
};

struct CatalogFileRow {
  std::string Name;  // DOS 8.3 name
  std::string HostName;
  uint8_t Attr = 0;
  uint32_t Time = 0;  // packed DOS date and time
  uint64_t Size = 0;
  int StatusError = 0;  // the host's errno of a status that failed
  friend bool operator==(const CatalogFileRow&, const CatalogFileRow&) = default;
};

struct CatalogDirRow {
  int64_t Id = 0;
  std::string Path;      // "C:\" or "C:\UTIL\OLD"
  std::string HostPath;  // as tx-path gives it, a '/' at the end; "" inside an image
  std::string Image;     // the host file of the disk image that holds its entries, "" on the host
  int EnterError = 0;    // the host's errno of why it could not be entered
  CatalogIdentity Identity;
  std::vector<CatalogFileRow> Files;
  std::vector<RecordedReport> Reports;
};

struct CatalogArchiveRow {
  int64_t Id = 0;
  std::string Path;      // DOS path; an inner archive's is the chain "C:\A.ZIP\B.ZIP"
  int64_t Dir = 0;       // dirs.id of the directory that holds it, or its outermost
  RecordedArchive Walk;  // its reports among it
  CatalogIdentity Identity;
};

// An open catalog file.
struct CatalogFile;
struct CatalogFileClose {
  void operator()(CatalogFile* file) const;
};
using CatalogHandle = std::unique_ptr<CatalogFile, CatalogFileClose>;

// ---- Building -----------------------------------------------------------

// A new catalog to be written in place of file: nullptr, with why in
// error, when it cannot be made.
CatalogHandle StartCatalogBuild(const std::string& file, std::string& error);
void SetCatalogMeta(CatalogFile& catalog, std::string_view key, std::string_view value);
// Each gives the row's id.
int64_t AddCatalogDirectory(CatalogFile& catalog, const CatalogDirRow& dir);
int64_t AddCatalogArchive(CatalogFile& catalog, const CatalogArchiveRow& archive);
void AddCatalogDrive(CatalogFile& catalog, const CatalogDriveRow& drive);
// The archives the build walked in a directory and below it, by the
// extension of their names ("ZIP", "EXE"); a directory that an answer must
// always go through, for why: "read" (a failed read was met in it, it could
// not be entered) or "nested" (an archive in it holds archives).
void AddTreeArchives(CatalogFile& catalog, std::string_view dosPath, std::string_view extension, int64_t count);
void AddAttention(CatalogFile& catalog, std::string_view dosPath, std::string_view why);
// The transaction committed and the file renamed over the old one; false,
// with why, when any write of the build failed (the old one stays).
bool FinishCatalogBuild(CatalogHandle catalog, std::string& error);

// ---- Refreshing ---------------------------------------------------------
// A refresh changes the catalog in place, in one transaction: stopped at
// any point, it is rolled back by the next run that opens the file (the
// readers open it so), and the catalog is as it was.

// The catalog in file opened to be changed: nullptr, with why, when it
// cannot be; busy when another run is changing it now.
CatalogHandle StartCatalogRefresh(const std::string& file, std::string& error, bool& busy);
// The directory or archive of the row's Id replaced by the row, under the
// same id.
void ReplaceCatalogDirectory(CatalogFile& catalog, const CatalogDirRow& dir);
void ReplaceCatalogArchive(CatalogFile& catalog, const CatalogArchiveRow& archive);
// The id and identity of the archive at a DOS path, without its entries.
struct CatalogArchiveIdentity {
  int64_t Id = 0;
  CatalogIdentity Identity;
};
// Those of every archive, by DOS path: one read of the table, where a
// refresh asks of each archive it meets.
std::map<std::string, CatalogArchiveIdentity, std::less<>> CatalogArchiveIdentities(CatalogFile& catalog);
// The ids of every directory of a drive.
std::vector<int64_t> CatalogDirectoriesOf(CatalogFile& catalog, char letter);
// The ids of the directories recorded inside the archive at a DOS path
// (the trees of disk images held in it).
std::vector<int64_t> CatalogDirectoriesInside(CatalogFile& catalog, std::string_view dosPath);
// The counts of the archives in the tree at a DOS path removed.
void RemoveCatalogTreeArchives(CatalogFile& catalog, std::string_view dosPath);
// Rows removed with what they hold (entries; files, reports, counts and
// what answers must visit there).
void RemoveCatalogDirectory(CatalogFile& catalog, int64_t id);
void RemoveCatalogArchive(CatalogFile& catalog, int64_t id);
// The transaction committed; false, with why, when any write failed (it is
// then rolled back, and the catalog is as it was).
bool FinishCatalogRefresh(CatalogHandle catalog, std::string& error);

// ---- Reading ------------------------------------------------------------

// The catalog in file, read only: nullptr, with why, when it is no catalog.
CatalogHandle OpenCatalog(const std::string& file, std::string& error);
std::string CatalogMeta(CatalogFile& catalog, std::string_view key);
std::vector<std::pair<std::string, std::string>> CatalogMetaRows(CatalogFile& catalog);
std::vector<CatalogDriveRow> CatalogDrives(CatalogFile& catalog);
// The directory at a DOS path with its entries and reports, or none.
std::optional<CatalogDirRow> CatalogDirectory(CatalogFile& catalog, std::string_view dosPath);
// The archive at a DOS path with its entries and reports, or none.
std::optional<CatalogArchiveRow> CatalogArchive(CatalogFile& catalog, std::string_view dosPath);
// What tx-catalog info shows of one drive: its row and how many
// directories, files, archives and archive entries it holds.
struct CatalogDriveCounts {
  CatalogDriveRow Drive;
  int64_t Dirs = 0;
  int64_t Files = 0;
  int64_t Archives = 0;
  int64_t Entries = 0;
};
std::vector<CatalogDriveCounts> CatalogCounts(CatalogFile& catalog);

// The DOS paths of the directories holding a file, or an archive holding an
// entry, whose name (an entry's after its path) begins with prefix (in
// capitals); some more than once.
std::vector<std::string> CatalogDirectoriesNamed(CatalogFile& catalog, const std::string& prefix);
// The directories an answer goes through whatever it looks for: "read", and
// "nested" too when inner archives are searched.
std::vector<std::string> CatalogAttention(CatalogFile& catalog, bool nested);
// The archives walked in the directory at dosPath and below it, counted by
// extension.
std::vector<std::pair<std::string, int64_t>> CatalogTreeArchives(CatalogFile& catalog, const std::string& dosPath);
