/*
 * Keeps a catalog of drives, directories, files, archives and their entries in one SQLite file. A
 * build writes a new file beside the target and renames it into place at the end, while a refresh
 * changes an existing file in one transaction. Both, like a plain open, prepare the same fixed set
 * of statements, which Bind fills by position and Run or NextRow steps. The adding and removing
 * calls return no write failure: the catalog remembers the first one, and the finishing call
 * reports it and drops the work. The handle's deleter closes the database and removes an
 * unfinished build.
 */
#include "platform/linux/catalog/catalog_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/base/interrupted_calls.h"
#include "platform/linux/catalog/sqlite_calls.h"
#include "platform/process.h"
#include "run/exit_codes.h"

namespace {

// SQLite's calls, loaded by the first catalog opened (each CatalogFile
// comes after it).
const SqliteCalls* Sql = nullptr;

// Written into a new file's header by the build and compared by OpenCatalog, which so tells a
// catalog from some other SQLite database.
constexpr int ApplicationId = 0x54524F56;  // "TROV"

// dirs and archives get their ids from SQLite; files, entries and reports hang on those ids and
// are numbered by seq from 0, which keeps their order. No foreign keys tie them, so the removing
// calls delete the held rows themselves. Several inserts name no columns and rely on the column
// order here. OpenCatalog takes a file only if its user_version is CatalogFormat, so a changed
// layout needs a new number there.
constexpr const char* Schema = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE drives(
  letter TEXT PRIMARY KEY, source TEXT NOT NULL, kind TEXT NOT NULL,
  allocation_unit INTEGER NOT NULL, read_at INTEGER NOT NULL, root INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE dirs(
  id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, host_path TEXT NOT NULL, image TEXT NOT NULL,
  enter_error INTEGER NOT NULL,
  device INTEGER NOT NULL, inode INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL);
CREATE TABLE files(
  dir INTEGER NOT NULL, seq INTEGER NOT NULL, name TEXT NOT NULL, host_name TEXT NOT NULL,
  attr INTEGER NOT NULL, time INTEGER NOT NULL, size INTEGER NOT NULL, status_error INTEGER NOT NULL,
  PRIMARY KEY(dir, seq)) WITHOUT ROWID;
CREATE TABLE archives(
  id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, dir INTEGER NOT NULL, kind TEXT NOT NULL,
  kind_found TEXT NOT NULL, walk_end INTEGER NOT NULL, fault INTEGER NOT NULL, read_failed INTEGER NOT NULL,
  size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL,
  device INTEGER NOT NULL, inode INTEGER NOT NULL, not_entered TEXT NOT NULL);
CREATE TABLE entries(
  archive INTEGER NOT NULL, seq INTEGER NOT NULL, name TEXT NOT NULL, base TEXT, method TEXT NOT NULL,
  time INTEGER NOT NULL, unix_time INTEGER, unpacked INTEGER NOT NULL, packed INTEGER NOT NULL,
  flags INTEGER NOT NULL, crc INTEGER NOT NULL, crc_bits INTEGER NOT NULL, data_at INTEGER NOT NULL,
  data_size INTEGER, packing INTEGER NOT NULL,
  PRIMARY KEY(archive, seq)) WITHOUT ROWID;
CREATE TABLE reports(
  item TEXT NOT NULL, id INTEGER NOT NULL, seq INTEGER NOT NULL, dos_path TEXT NOT NULL, host_errno INTEGER NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY(item, id, seq)) WITHOUT ROWID;
CREATE TABLE tree_archives(
  path TEXT NOT NULL, ext TEXT NOT NULL, count INTEGER NOT NULL, PRIMARY KEY(path, ext)) WITHOUT ROWID;
CREATE TABLE attention(path TEXT NOT NULL, why TEXT NOT NULL, PRIMARY KEY(path, why)) WITHOUT ROWID;
)";

// The indexes an answer looks names up by, made once the rows are in.
constexpr const char* Indexes = R"(
CREATE INDEX files_name ON files(name);
CREATE INDEX entries_name ON entries(upper(coalesce(base, name)));
)";

// The statements a catalog prepares once, by their place in Statements.
enum Statement : uint8_t {
  InsertMeta,
  InsertDrive,
  InsertDir,
  InsertFile,
  InsertArchive,
  InsertEntry,
  InsertReport,
  InsertDirArchives,
  InsertAttention,
  SelectMeta,
  SelectDrives,
  SelectDir,
  SelectFiles,
  SelectArchive,
  SelectEntries,
  SelectReports,
  // Takes the names from ?1 up to, not including, ?2, the range CatalogDirectoriesNamed makes of a
  // prefix.
  SelectFileDirs,
  // Gives the directory the archive lies in, not a path inside the archive. The compared
  // expression is the one indexed by entries_name; written differently, it could not use that
  // index.
  SelectEntryDirs,
  SelectAttention,
  SelectTreeArchives,
  UpdateDir,
  UpdateArchive,
  DeleteFiles,
  DeleteEntries,
  DeleteReports,
  DeleteDir,
  DeleteArchive,
  SelectArchiveIdentities,
  // The drive letter is bound twice: for C the range runs from C: up to, not including, C; since
  // ';' follows ':' in ASCII.
  SelectDirsOfDrive,
  SelectDirsInside,
  DeleteTreeArchives,
  // This and DeleteAttentionOfDir find the path through the dirs row, so they have to run before
  // DeleteDir.
  DeleteTreeArchivesOfDir,
  DeleteAttentionOfDir,
  // Sizes both the table of texts and each catalog's array of prepared statements, so it stays
  // last.
  StatementCount,
};
// In the order of the enum: a text added, moved or dropped here needs the same change there, or
// values get bound to the wrong statement. Neighbouring literals without a comma between them are
// one statement. The values are bound by position, so the order of the question marks is also the
// order of the << chains below.
constexpr const char* Statements[StatementCount] = {
    "INSERT OR REPLACE INTO meta VALUES(?,?)",
    "INSERT OR REPLACE INTO drives VALUES(?,?,?,?,?,?)",
    "INSERT INTO dirs(path,host_path,image,enter_error,device,inode,mtime_ns,ctime_ns) VALUES(?,?,?,?,?,?,?,?)",
    "INSERT INTO files VALUES(?,?,?,?,?,?,?,?)",
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement in two lines
    "INSERT INTO archives(path,dir,kind,kind_found,walk_end,fault,read_failed,size,mtime_ns,ctime_ns,device,inode,"
    "not_entered) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
    "INSERT INTO entries VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
    "INSERT INTO reports VALUES(?,?,?,?,?,?)",
    "INSERT OR REPLACE INTO tree_archives VALUES(?,?,?)",
    "INSERT OR IGNORE INTO attention VALUES(?,?)",
    "SELECT value FROM meta WHERE key=?",
    "SELECT letter,source,kind,allocation_unit,read_at,root FROM drives ORDER BY letter",
    "SELECT id,path,host_path,image,enter_error,device,inode,mtime_ns,ctime_ns FROM dirs WHERE path=?",
    "SELECT name,host_name,attr,time,size,status_error FROM files WHERE dir=? ORDER BY seq",
    "SELECT id,path,dir,kind,kind_found,walk_end,fault,read_failed,size,mtime_ns,ctime_ns,device,inode,not_entered "
    "FROM archives WHERE path=?",
    "SELECT name,method,time,unix_time,unpacked,packed,flags,crc,crc_bits,data_at,data_size,packing FROM entries "
    "WHERE archive=? ORDER BY seq",
    "SELECT dos_path,host_errno,at FROM reports WHERE item=? AND id=? ORDER BY seq",
    "SELECT DISTINCT d.path FROM files f JOIN dirs d ON d.id = f.dir WHERE f.name >= ?1 AND f.name < ?2",
    "SELECT DISTINCT d.path FROM entries e JOIN archives a ON a.id = e.archive JOIN dirs d ON d.id = a.dir "
    "WHERE upper(coalesce(e.base, e.name)) >= ?1 AND upper(coalesce(e.base, e.name)) < ?2",
    "SELECT path FROM attention WHERE why = 'read' OR why = ?",
    "SELECT ext, count FROM tree_archives WHERE path = ?",
    "UPDATE dirs SET path=?,host_path=?,image=?,enter_error=?,device=?,inode=?,mtime_ns=?,ctime_ns=? WHERE id=?",
    "UPDATE archives SET path=?,dir=?,kind=?,kind_found=?,walk_end=?,fault=?,read_failed=?,size=?,mtime_ns=?,"
    "ctime_ns=?,device=?,inode=?,not_entered=? WHERE id=?",
    "DELETE FROM files WHERE dir=?",
    "DELETE FROM entries WHERE archive=?",
    "DELETE FROM reports WHERE item=? AND id=?",
    "DELETE FROM dirs WHERE id=?",
    "DELETE FROM archives WHERE id=?",
    "SELECT path,id,size,mtime_ns,ctime_ns,device,inode FROM archives",
    "SELECT id FROM dirs WHERE path>=?||':' AND path<?||';'",
    // The paths inside C:\A.ZIP run from C:\A.ZIP\ up to, not including, C:\A.ZIP] (']' follows '\').
    "SELECT id FROM dirs WHERE path>=?||'\\' AND path<?||']'",
    "DELETE FROM tree_archives WHERE path=?",
    "DELETE FROM tree_archives WHERE path=(SELECT path FROM dirs WHERE id=?)",
    "DELETE FROM attention WHERE path=(SELECT path FROM dirs WHERE id=?)",
};

}  // namespace

// One open catalog. The deleter can take it at any stage of opening, as a null statement or
// database is a no-op to SQLite's finalize and close.
struct CatalogFile {
  sqlite3* db = nullptr;
  // Null until Prepare fills them, and null again once FinishCatalogBuild has finalized them.
  sqlite3_stmt* statements[StatementCount] = {};
  std::string target;    // the file a build replaces
  // Empty for a catalog that was opened or refreshed, and after the rename; otherwise the deleter
  // unlinks this file.
  std::string building;  // the file it writes first
  bool failed = false;   // a write of the build failed
  // The message of the first failure; later ones, often mere consequences, do not replace it.
  std::string failure;
};

void CatalogFileClose::operator()(CatalogFile* file) const {
  // Statements go first: SQLite refuses to close a connection that still has unfinalized ones.
  for (sqlite3_stmt* statement : file->statements) Sql->finalize(statement);
  Sql->close(file->db);
  // Still set here means that the build did not reach its rename, so its partial file is removed
  // and the target stays as it was.
  if (!file->building.empty()) unlink(file->building.c_str());
  delete file;  // NOLINT(cppcoreguidelines-owning-memory): the deleter of CatalogHandle
}

namespace {

// A failed open normally still gives a connection that holds the message; it gives none when
// SQLite could not allocate one.
std::string ErrorOf(sqlite3* db) { return db == nullptr ? "out of memory" : Sql->errmsg(db); }

// Needs the tables to exist, as SQLite resolves their names when it prepares. On failure, the
// statements already made are left to the handle's deleter.
bool Prepare(CatalogFile& catalog, std::string& error) {
  for (int k = 0; k < StatementCount; ++k) {
    // The persistent flag tells SQLite that the statement will be kept and used many times.
    if (Sql->prepare_v3(catalog.db, Statements[k], -1, SQLITE_PREPARE_PERSISTENT, &catalog.statements[k], nullptr) !=
        SQLITE_OK) {
      error = ErrorOf(catalog.db);
      return false;
    }
  }
  return true;
}

// Runs one or more statements separated by semicolons and stops at the first that fails. The
// failure is also noted in the catalog, so a caller may ignore the result and look at failed
// later.
bool Execute(CatalogFile& catalog, const char* sql) {
  if (Sql->exec(catalog.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  if (!catalog.failed) catalog.failure = ErrorOf(catalog.db);
  catalog.failed = true;
  return false;
}

// The statement reset, with its values bound in order.
struct Bound {
  sqlite3_stmt* statement;
  // SQLite numbers parameters from 1.
  int next = 1;
  Bound& operator<<(std::string_view text) {
    // An empty view may point nowhere, which SQLite would take for NULL.
    Sql->bind_text(statement, next++, text.empty() ? "" : text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLite's integers are signed 64-bit, so unsigned 64-bit sizes are cast on the way in and cast
  // back when read, which gives the same value again.
  Bound& operator<<(int64_t number) {
    Sql->bind_int64(statement, next++, number);
    return *this;
  }
  template <typename Value>
  Bound& operator<<(const std::optional<Value>& value) {
    // Passes on to the overload for the held type, so text and numbers both work; an absent value
    // becomes NULL.
    if (value) return *this << *value;
    Sql->bind_null(statement, next++);
    return *this;
  }
};
// SQLite takes new values only on a reset statement, and clearing the old ones makes a forgotten
// value NULL instead of the previous row's. Each statement exists once per catalog, so binding it
// again ends any reading of its rows still under way; nested queries have to use different
// statements.
Bound Bind(CatalogFile& catalog, Statement which) {
  sqlite3_stmt* statement = catalog.statements[which];
  Sql->reset(statement);
  Sql->clear_bindings(statement);
  return Bound{statement};
}

// Runs an insert; a failure (a full disk) fails the whole build.
void Run(CatalogFile& catalog, Statement which) {
  // The statement must have been bound just before. Callers go on after a failure; the failed flag
  // makes the finishing call refuse the whole work.
  if (Sql->step(catalog.statements[which]) == SQLITE_DONE) return;
  if (!catalog.failed) catalog.failure = ErrorOf(catalog.db);
  catalog.failed = true;
}

// One row more of a query; false at its end. A read of the catalog that
// fails (a damaged file, an I/O error, a lock never given) is no end: the
// answer cut short there would pass for a whole one, so it is the stop with
// a read fault.
bool NextRow(sqlite3_stmt* statement) {
  const int result = Sql->step(statement);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  FatalError(DeviceReadFault, "ReadCatalog", EIO);
}

// Copies the text, since SQLite's pointer lasts only until the next step or reset. NULL becomes an
// empty string, and taking the length from column_bytes keeps any zero bytes within the text.
std::string TextAt(sqlite3_stmt* statement, int column) {
  const auto* text = Sql->column_text(statement, column);
  return text == nullptr ? std::string()
                         : std::string(reinterpret_cast<const char*>(text),
                                       static_cast<size_t>(Sql->column_bytes(statement, column)));
}
int64_t NumberAt(sqlite3_stmt* statement, int column) { return Sql->column_int64(statement, column); }

// The item, "dir" or "archive", keeps the two kinds apart: directory 7 and archive 7 can both
// exist, as each table counts its own ids.
void AddReports(CatalogFile& catalog, std::string_view item, int64_t id, const std::vector<RecordedReport>& reports) {
  int64_t seq = 0;
  for (const RecordedReport& report : reports) {
    Bind(catalog, InsertReport) << item << id << seq++ << report.DosPath << int64_t{report.HostErrno}
                                << int64_t{report.At};
    Run(catalog, InsertReport);
  }
}

// Gives the reports in the order AddReports wrote them, by seq.
std::vector<RecordedReport> ReportsOf(CatalogFile& catalog, std::string_view item, int64_t id) {
  std::vector<RecordedReport> reports;
  Bind(catalog, SelectReports) << item << id;
  sqlite3_stmt* statement = catalog.statements[SelectReports];
  while (NextRow(statement))
    reports.push_back(
        {TextAt(statement, 0), static_cast<int>(NumberAt(statement, 1)), static_cast<int32_t>(NumberAt(statement, 2))});
  return reports;
}

// The name after an entry's last '\\' or ':', as the masks take it; none
// (NULL) when that is the whole name, as for most.
std::optional<std::string_view> BaseOf(std::string_view name) {
  // DOCS\READ.ME gives READ.ME and README gives none, so the index falls back on the name. A name
  // ending in a separator, such as DOCS\, gives an empty base, which is not NULL and so is what
  // the index holds.
  const size_t cut = name.find_last_of("\\:");
  if (cut == std::string_view::npos) return std::nullopt;
  return name.substr(cut + 1);
}

// fsync of a file or directory by path: what the rename makes visible is
// on the disk first.
bool Synced(const std::string& path, int flags) {
  const int fd = RetryInterrupted([&] { return open(path.c_str(), flags | O_CLOEXEC); });
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

// cat.db gives ".", /cat.db gives "/" and /var/cat.db gives /var.
std::string DirectoryOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// Read-write where the file allows it, read-only where it does not: a
// refresh stopped midway leaves its journal, which the next run that opens
// the file rolls back (a run that may not write it could not read it).
bool OpenExisting(const std::string& file, sqlite3*& db) {
  // Without the create flag a missing file is an error instead of a new empty database.
  if (Sql->open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) return true;
  // A failed open can still leave a connection behind, which has to be closed before the variable
  // is used again. After a second failure it is kept, so that the caller can read its message.
  Sql->close(db);
  db = nullptr;
  return Sql->open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
}

}  // namespace

namespace {

// The files a build killed before its end left beside the catalog
// (FILE.building-PID of a process that is gone) are removed by the next.
void RemoveAbandonedBuilds(const std::string& file) {
  const std::string directory = DirectoryOf(file);
  const size_t slash = file.rfind('/');
  // Directory entries carry no path, so the file's own name is cut out for the comparison.
  const std::string mark = (slash == std::string::npos ? file : file.substr(slash + 1)) + ".building-";
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(mark)) continue;
    const std::string_view digits = name.substr(mark.size());
    // Only a name that ends in nothing but digits was made by StartCatalogBuild;
    // cat.db.building-12x is left alone.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const long pid = std::strtol(std::string(digits).c_str(), nullptr, 10);
    // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH means that it is
    // gone: EPERM comes from a live process of another user, whose build must stay. Process id 0
    // is left out because kill would take it for the caller's own process group.
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      unlink((directory + '/' + std::string(name)).c_str());
  }
  closedir(listing);
}

}  // namespace

// Gives a handle with an open transaction, to be filled by the adding calls and passed to
// FinishCatalogBuild. Dropping it instead removes the partial file and leaves the target
// untouched.
CatalogHandle StartCatalogBuild(const std::string& file, std::string& error) {
  if ((Sql = LoadSqlite(error)) == nullptr) return nullptr;
  RemoveAbandonedBuilds(file);
  CatalogHandle catalog(new CatalogFile);
  catalog->target = file;
  catalog->building = file + ".building-" + std::to_string(getpid());
  // An earlier process with the same id may have left this file; its tables would make the schema
  // fail.
  unlink(catalog->building.c_str());
  // NOMUTEX drops SQLite's own locking of the connection, so two threads must not use this catalog
  // at once.
  if (Sql->open_v2(catalog->building.c_str(), &catalog->db,
                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    error = ErrorOf(catalog->db);
    return nullptr;
  }
  // The file is nobody's until it is renamed: no journal is needed, and
  // its one sync comes before the rename.
  const std::string start =
      "PRAGMA cache_size=-65536; PRAGMA locking_mode=EXCLUSIVE; "
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA application_id=" +
      std::to_string(ApplicationId) + "; PRAGMA user_version=" + std::to_string(CatalogFormat) + "; BEGIN;";
  // The order matters: the journal and sync settings cannot change inside a transaction, the
  // tables are made after BEGIN, and the statements need the tables.
  if (!Execute(*catalog, start.c_str()) || !Execute(*catalog, Schema) || !Prepare(*catalog, error)) {
    // Prepare reports through error, Execute through the catalog's failure; whichever failed, the
    // caller gets its message.
    if (error.empty()) error = catalog->failure;
    return nullptr;
  }
  return catalog;
}

// A key set twice keeps the later value.
void SetCatalogMeta(CatalogFile& catalog, std::string_view key, std::string_view value) {
  Bind(catalog, InsertMeta) << key << value;
  Run(catalog, InsertMeta);
}

namespace {

// Shared by adding and replacing: the id is that of a dirs row already written, and no files may
// be left under it, since seq starts again at 0.
void AddFiles(CatalogFile& catalog, int64_t id, const CatalogDirRow& dir) {
  int64_t seq = 0;
  for (const CatalogFileRow& file : dir.Files) {
    Bind(catalog, InsertFile) << id << seq++ << file.Name << file.HostName << int64_t{file.Attr} << int64_t{file.Time}
                              << static_cast<int64_t>(file.Size) << int64_t{file.StatusError};
    Run(catalog, InsertFile);
  }
  AddReports(catalog, "dir", id, dir.Reports);
}

// The values of a directory's row, in the order of its columns from path on.
Bound& operator<<(Bound& bound, const CatalogDirRow& dir) {
  return bound << dir.Path << dir.HostPath << dir.Image << int64_t{dir.EnterError} << dir.Identity.Device
               << dir.Identity.Inode << dir.Identity.ModifiedNs << dir.Identity.ChangedNs;
}

// The order of InsertArchive's column list and of UpdateArchive's SET list alike. It is not the
// order of a directory's row: size and the two times come before device and inode here.
Bound& operator<<(Bound& bound, const CatalogArchiveRow& archive) {
  const RecordedArchive& walk = archive.Walk;
  return bound << archive.Path << archive.Dir << walk.Kind << walk.KindFound << int64_t{walk.End} << int64_t{walk.Fault}
               << int64_t{walk.ReadFailed ? 1 : 0} << archive.Identity.Size << archive.Identity.ModifiedNs
               << archive.Identity.ChangedNs << archive.Identity.Device << archive.Identity.Inode << walk.NotEntered;
}

// Like AddFiles, expects an id with no entries left under it.
void AddEntries(CatalogFile& catalog, int64_t id, const CatalogArchiveRow& archive) {
  const RecordedArchive& walk = archive.Walk;
  int64_t seq = 0;
  for (const RecordedEntry& entry : walk.Entries) {
    // BaseOf is stored beside the full name so that a search can find an entry by its last part. A
    // negative DataSize is written as NULL, which CatalogArchive turns back into -1.
    Bind(catalog, InsertEntry) << id << seq++ << entry.Name << BaseOf(entry.Name) << entry.Method << int64_t{entry.Time}
                               << entry.UnixTime << static_cast<int64_t>(entry.Unpacked)
                               << static_cast<int64_t>(entry.Packed) << int64_t{entry.Flags} << int64_t{entry.Crc}
                               << int64_t{entry.CrcBits} << entry.DataAt
                               << (entry.DataSize < 0 ? std::optional<int64_t>() : entry.DataSize)
                               << int64_t{entry.Packing};
    Run(catalog, InsertEntry);
  }
  AddReports(catalog, "archive", id, walk.Reports);
}

void RunWithId(CatalogFile& catalog, Statement which, int64_t id) {
  Bind(catalog, which) << id;
  Run(catalog, which);
}

void RemoveReports(CatalogFile& catalog, std::string_view item, int64_t id) {
  Bind(catalog, DeleteReports) << item << id;
  Run(catalog, DeleteReports);
}

// Expects the statement to be bound already. The rows are read to the end before the ids are
// returned, so the caller can delete rows without disturbing the query.
std::vector<int64_t> Ids(CatalogFile& catalog, Statement which) {
  std::vector<int64_t> ids;
  sqlite3_stmt* statement = catalog.statements[which];
  while (NextRow(statement)) ids.push_back(NumberAt(statement, 0));
  return ids;
}

// A directory's or an archive's row added, with what it holds; its id.
template <typename Row>
int64_t Add(CatalogFile& catalog, const Row& row, Statement insert,
            void (*addHeld)(CatalogFile&, int64_t, const Row&)) {
  // Kept in a variable because the row operators take a Bound by reference and cannot bind to a
  // temporary.
  Bound bound = Bind(catalog, insert);
  bound << row;
  Run(catalog, insert);
  // The held rows need this id. After a failed insert it is not the new row's, but then the failed
  // flag already keeps the work from taking effect.
  const int64_t id = Sql->last_insert_rowid(catalog.db);
  addHeld(catalog, id, row);
  return id;
}

}  // namespace

int64_t AddCatalogDirectory(CatalogFile& catalog, const CatalogDirRow& dir) {
  return Add(catalog, dir, InsertDir, AddFiles);
}

int64_t AddCatalogArchive(CatalogFile& catalog, const CatalogArchiveRow& archive) {
  return Add(catalog, archive, InsertArchive, AddEntries);
}

// Opens the file with all of OpenCatalog's checks and begins the one transaction that
// FinishCatalogRefresh ends. If busy is set on a null result, another connection holds the lock;
// otherwise error tells why.
CatalogHandle StartCatalogRefresh(const std::string& file, std::string& error, bool& busy) {
  busy = false;
  CatalogHandle catalog = OpenCatalog(file, error);
  if (catalog == nullptr) return nullptr;
  // The open falls back to read-only, which is enough for answers but not for a refresh.
  if (Sql->db_readonly(catalog->db, "main") == 1) {
    error = "it cannot be written";
    return nullptr;
  }
  // Another refresh holds the file: said at once, never waited for.
  Sql->busy_timeout(catalog->db, 0);
  // Unlike a build, this changes the file in use, so it keeps a rollback journal and full syncing.
  // IMMEDIATE takes the write lock now; a plain BEGIN would meet another refresh only at its first
  // write.
  if (!Execute(*catalog, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; BEGIN IMMEDIATE")) {
    // The code is that of the latest SQLite call, so it is read before any other call is made.
    busy = Sql->errcode(catalog->db) == SQLITE_BUSY;
    error = catalog->failure;
    return nullptr;
  }
  // Its commit waits for the answers being read from it.
  Sql->busy_timeout(catalog->db, 60000);
  return catalog;
}

namespace {

// A directory's or an archive's row written over, under its id: what it
// holds (files or entries, and reports) removed and added anew.
template <typename Row>
void Replace(CatalogFile& catalog, const Row& row, Statement update, Statement removeHeld, std::string_view item,
             void (*addHeld)(CatalogFile&, int64_t, const Row&)) {
  // The id stays the same, so rows that refer to it, such as archives.dir, remain right. row.Id
  // must name an existing row: an update that matches none is no error to SQLite, and the held
  // rows would then belong to nothing.
  Bound bound = Bind(catalog, update);
  // The id follows the row's columns, since it fills the last question mark, the one in WHERE
  // id=?.
  bound << row << row.Id;
  Run(catalog, update);
  // The old rows go before the new ones come: both are numbered from 0, and a second (id, 0) would
  // break the primary key.
  RunWithId(catalog, removeHeld, row.Id);
  RemoveReports(catalog, item, row.Id);
  addHeld(catalog, row.Id, row);
}

}  // namespace

void ReplaceCatalogDirectory(CatalogFile& catalog, const CatalogDirRow& dir) {
  Replace(catalog, dir, UpdateDir, DeleteFiles, "dir", AddFiles);
}

void ReplaceCatalogArchive(CatalogFile& catalog, const CatalogArchiveRow& archive) {
  Replace(catalog, archive, UpdateArchive, DeleteEntries, "archive", AddEntries);
}

std::map<std::string, CatalogArchiveIdentity, std::less<>> CatalogArchiveIdentities(CatalogFile& catalog) {
  std::map<std::string, CatalogArchiveIdentity, std::less<>> identities;
  Bind(catalog, SelectArchiveIdentities);
  sqlite3_stmt* statement = catalog.statements[SelectArchiveIdentities];
  // Columns are picked out of order, because the identity takes device and inode first, then size
  // and the two times.
  while (NextRow(statement))
    identities.emplace(TextAt(statement, 0),
                       CatalogArchiveIdentity{NumberAt(statement, 1),
                                              {NumberAt(statement, 5), NumberAt(statement, 6), NumberAt(statement, 2),
                                               NumberAt(statement, 3), NumberAt(statement, 4)}});
  return identities;
}

std::vector<int64_t> CatalogDirectoriesOf(CatalogFile& catalog, char letter) {
  const std::string_view drive(&letter, 1);
  Bind(catalog, SelectDirsOfDrive) << drive << drive;
  return Ids(catalog, SelectDirsOfDrive);
}

// Finds what lies below the path, not the path itself: for C:\A.ZIP it gives C:\A.ZIP\SUB but
// neither C:\A.ZIP nor C:\A.ZIPX, as 'X' sorts before '\'.
std::vector<int64_t> CatalogDirectoriesInside(CatalogFile& catalog, std::string_view dosPath) {
  Bind(catalog, SelectDirsInside) << dosPath << dosPath;
  return Ids(catalog, SelectDirsInside);
}

// Comes before AddTreeArchives when counts are renewed: that call replaces the count of an
// extension it is given, but a row for an extension no longer present would stay.
void RemoveCatalogTreeArchives(CatalogFile& catalog, std::string_view dosPath) {
  Bind(catalog, DeleteTreeArchives) << dosPath;
  Run(catalog, DeleteTreeArchives);
}

// The dirs row goes last, because the first two deletions look up its path. Archives that lie in
// the directory are not touched; RemoveCatalogArchive takes them by their own ids.
void RemoveCatalogDirectory(CatalogFile& catalog, int64_t id) {
  RunWithId(catalog, DeleteTreeArchivesOfDir, id);
  RunWithId(catalog, DeleteAttentionOfDir, id);
  RunWithId(catalog, DeleteFiles, id);
  RemoveReports(catalog, "dir", id);
  RunWithId(catalog, DeleteDir, id);
}

// Directories recorded inside the archive stay; CatalogDirectoriesInside finds them.
void RemoveCatalogArchive(CatalogFile& catalog, int64_t id) {
  RunWithId(catalog, DeleteEntries, id);
  RemoveReports(catalog, "archive", id);
  RunWithId(catalog, DeleteArchive, id);
}

// Owns the handle, so the catalog is closed on return whatever the outcome. Either every change of
// the refresh is kept or none is.
bool FinishCatalogRefresh(CatalogHandle catalog, std::string& error) {
  if (catalog->failed) {
    error = catalog->failure;
    Execute(*catalog, "ROLLBACK");
    return false;
  }
  // Can fail when readers hold the file for longer than the busy timeout. The transaction is then
  // still open and is rolled back.
  if (!Execute(*catalog, "COMMIT")) {
    error = catalog->failure;
    Execute(*catalog, "ROLLBACK");
    return false;
  }
  return true;
}

void AddCatalogDrive(CatalogFile& catalog, const CatalogDriveRow& drive) {
  // The letter is a single char with no zero byte after it, so it is passed as a view of length 1.
  Bind(catalog, InsertDrive) << std::string_view(&drive.Letter, 1) << drive.Source << drive.Kind
                             << int64_t{drive.AllocationUnit} << drive.ReadAt << drive.Root;
  Run(catalog, InsertDrive);
}

// The count replaces an earlier one for the same path and extension; it is not added to it.
void AddTreeArchives(CatalogFile& catalog, std::string_view dosPath, std::string_view extension, int64_t count) {
  Bind(catalog, InsertDirArchives) << dosPath << extension << count;
  Run(catalog, InsertDirArchives);
}

// A path can be marked for several reasons; the same reason given again is ignored.
void AddAttention(CatalogFile& catalog, std::string_view dosPath, std::string_view why) {
  Bind(catalog, InsertAttention) << dosPath << why;
  Run(catalog, InsertAttention);
}

// Owns the handle: on an early return the deleter removes the new file, and the old catalog stays
// in place. The steps go from commit to close, sync and rename, so the target's name never stands
// for a file not yet on disk.
bool FinishCatalogBuild(CatalogHandle catalog, std::string& error) {
  // The results of these two calls are not looked at here, since Execute notes a failure in
  // failed, together with those of the earlier inserts.
  Execute(*catalog, Indexes);
  Execute(*catalog, "COMMIT");
  if (catalog->failed) {
    error = catalog->failure;
    return false;
  }
  // SQLite would refuse the close below with statements still open. They are set to null so that
  // the deleter does not finalize them again.
  for (sqlite3_stmt*& statement : catalog->statements) {
    Sql->finalize(statement);
    statement = nullptr;
  }
  // Closed here and not by the deleter, because the result counts and the file has to be complete
  // before it is synced.
  const bool closed = Sql->close(catalog->db) == SQLITE_OK;
  catalog->db = nullptr;
  if (!closed || !Synced(catalog->building, O_RDONLY)) {
    error = std::strerror(errno);
    return false;
  }
  // The rename replaces the target in one step: a reader that has the old file open goes on with
  // it, and a later open finds the new one.
  if (rename(catalog->building.c_str(), catalog->target.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  catalog->building.clear();
  // Makes the rename itself last through a power loss. Its result is not used, as the new catalog
  // is already in place.
  Synced(DirectoryOf(catalog->target), O_RDONLY | O_DIRECTORY);
  return true;
}

// Used both for answers and as the first step of a refresh. It gives no catalog unless the file
// has the right application id and format.
CatalogHandle OpenCatalog(const std::string& file, std::string& error) {
  if ((Sql = LoadSqlite(error)) == nullptr) return nullptr;
  CatalogHandle catalog(new CatalogFile);
  if (!OpenExisting(file, catalog->db)) {
    error = ErrorOf(catalog->db);
    return nullptr;
  }
  // An answer waits up to five seconds for a lock, such as the one a refresh takes to commit.
  Sql->busy_timeout(catalog->db, 5000);
  sqlite3_stmt* check = nullptr;
  // Stays -1 if the version cannot be read; a database that never set one gives 0. SQLite does not
  // read the file when opening it, so a file that is no database shows itself only here.
  int format = -1;
  int application = 0;
  if (Sql->prepare_v2(catalog->db, "PRAGMA user_version", -1, &check, nullptr) == SQLITE_OK &&
      Sql->step(check) == SQLITE_ROW)
    format = Sql->column_int(check, 0);
  Sql->finalize(check);
  if (Sql->prepare_v2(catalog->db, "PRAGMA application_id", -1, &check, nullptr) == SQLITE_OK &&
      Sql->step(check) == SQLITE_ROW)
    application = Sql->column_int(check, 0);
  Sql->finalize(check);
  if (format == -1) {
    error = ErrorOf(catalog->db);
    return nullptr;
  }
  if (application != ApplicationId || format != CatalogFormat) {
    // The application id is judged first, since the version number of a foreign database says
    // nothing about catalog formats.
    error = application != ApplicationId ? "not a catalog of tx-catalog"
                                         : "catalog format " + std::to_string(format) + ", this tx reads format " +
                                               std::to_string(CatalogFormat);
    return nullptr;
  }
  if (!Prepare(*catalog, error)) return nullptr;
  return catalog;
}

// A key that is missing and one with an empty value both give an empty string.
std::string CatalogMeta(CatalogFile& catalog, std::string_view key) {
  Bind(catalog, SelectMeta) << key;
  sqlite3_stmt* statement = catalog.statements[SelectMeta];
  return NextRow(statement) ? TextAt(statement, 0) : std::string();
}

std::vector<std::pair<std::string, std::string>> CatalogMetaRows(CatalogFile& catalog) {
  std::vector<std::pair<std::string, std::string>> rows;
  sqlite3_stmt* statement = nullptr;
  // Prepared for this call alone, so it is finalized below instead of by the deleter. If it cannot
  // be prepared, the list is empty.
  if (Sql->prepare_v2(catalog.db, "SELECT key, value FROM meta ORDER BY key", -1, &statement, nullptr) != SQLITE_OK)
    return rows;
  while (NextRow(statement)) rows.emplace_back(TextAt(statement, 0), TextAt(statement, 1));
  Sql->finalize(statement);
  return rows;
}

std::vector<CatalogDriveRow> CatalogDrives(CatalogFile& catalog) {
  std::vector<CatalogDriveRow> drives;
  Bind(catalog, SelectDrives);
  sqlite3_stmt* statement = catalog.statements[SelectDrives];
  while (NextRow(statement)) {
    CatalogDriveRow& drive = drives.emplace_back();
    const std::string letter = TextAt(statement, 0);
    drive.Letter = letter.empty() ? '?' : letter[0];
    drive.Source = TextAt(statement, 1);
    drive.Kind = TextAt(statement, 2);
    drive.AllocationUnit = static_cast<uint32_t>(NumberAt(statement, 3));
    drive.ReadAt = NumberAt(statement, 4);
    drive.Root = NumberAt(statement, 5);
  }
  return drives;
}

// The path has to match the stored text exactly, case included. Nothing is returned if there is no
// such row, while a recorded directory without files comes back with an empty list.
std::optional<CatalogDirRow> CatalogDirectory(CatalogFile& catalog, std::string_view dosPath) {
  Bind(catalog, SelectDir) << dosPath;
  sqlite3_stmt* statement = catalog.statements[SelectDir];
  if (!NextRow(statement)) return std::nullopt;
  CatalogDirRow dir;
  dir.Id = NumberAt(statement, 0);
  dir.Path = TextAt(statement, 1);
  dir.HostPath = TextAt(statement, 2);
  dir.Image = TextAt(statement, 3);
  dir.EnterError = static_cast<int>(NumberAt(statement, 4));
  // The table has no size column; 0 is also what IdentityOfStatus gives for a directory.
  dir.Identity = {NumberAt(statement, 5), NumberAt(statement, 6), 0, NumberAt(statement, 7), NumberAt(statement, 8)};
  // A statement of its own, so the files are read while the directory's query is still at its row.
  Bind(catalog, SelectFiles) << dir.Id;
  sqlite3_stmt* files = catalog.statements[SelectFiles];
  while (NextRow(files)) {
    CatalogFileRow& file = dir.Files.emplace_back();
    file.Name = TextAt(files, 0);
    file.HostName = TextAt(files, 1);
    file.Attr = static_cast<uint8_t>(NumberAt(files, 2));
    file.Time = static_cast<uint32_t>(NumberAt(files, 3));
    file.Size = static_cast<uint64_t>(NumberAt(files, 4));
    file.StatusError = static_cast<int>(NumberAt(files, 5));
  }
  dir.Reports = ReportsOf(catalog, "dir", dir.Id);
  return dir;
}

// The counterpart of InsertArchive and AddEntries: the columns are read by their place in the two
// SELECT lists, which therefore have to change together with this function.
std::optional<CatalogArchiveRow> CatalogArchive(CatalogFile& catalog, std::string_view dosPath) {
  Bind(catalog, SelectArchive) << dosPath;
  sqlite3_stmt* statement = catalog.statements[SelectArchive];
  if (!NextRow(statement)) return std::nullopt;
  CatalogArchiveRow archive;
  archive.Id = NumberAt(statement, 0);
  archive.Path = TextAt(statement, 1);
  archive.Dir = NumberAt(statement, 2);
  RecordedArchive& walk = archive.Walk;
  walk.Kind = TextAt(statement, 3);
  walk.KindFound = TextAt(statement, 4);
  walk.End = static_cast<uint8_t>(NumberAt(statement, 5));
  walk.Fault = static_cast<uint8_t>(NumberAt(statement, 6));
  walk.ReadFailed = NumberAt(statement, 7) != 0;
  // Device and inode are the last numbers in the row but come first in the identity.
  archive.Identity = {NumberAt(statement, 11), NumberAt(statement, 12), NumberAt(statement, 8), NumberAt(statement, 9),
                      NumberAt(statement, 10)};
  walk.NotEntered = TextAt(statement, 13);
  Bind(catalog, SelectEntries) << archive.Id;
  sqlite3_stmt* entries = catalog.statements[SelectEntries];
  while (NextRow(entries)) {
    RecordedEntry& entry = walk.Entries.emplace_back();
    entry.Name = TextAt(entries, 0);
    entry.Method = TextAt(entries, 1);
    entry.Time = static_cast<uint32_t>(NumberAt(entries, 2));
    // Asked first because column_int64 turns NULL into 0, which would read as 1 January 1970
    // instead of no time.
    if (Sql->column_type(entries, 3) != SQLITE_NULL) entry.UnixTime = NumberAt(entries, 3);
    entry.Unpacked = static_cast<uint64_t>(NumberAt(entries, 4));
    entry.Packed = static_cast<uint64_t>(NumberAt(entries, 5));
    entry.Flags = static_cast<uint8_t>(NumberAt(entries, 6));
    entry.Crc = static_cast<uint32_t>(NumberAt(entries, 7));
    entry.CrcBits = static_cast<uint8_t>(NumberAt(entries, 8));
    entry.DataAt = NumberAt(entries, 9);
    entry.DataSize = Sql->column_type(entries, 10) == SQLITE_NULL ? -1 : NumberAt(entries, 10);
    entry.Packing = static_cast<uint8_t>(NumberAt(entries, 11));
  }
  walk.Reports = ReportsOf(catalog, "archive", archive.Id);
  return archive;
}

std::vector<CatalogDriveCounts> CatalogCounts(CatalogFile& catalog) {
  std::vector<CatalogDriveCounts> counts;
  // Drives come from their own table, so one with nothing recorded is still listed.
  for (const CatalogDriveRow& drive : CatalogDrives(catalog)) counts.push_back({drive});
  // In the order of the fields array below. In SQLite & binds tighter than =, unlike in C, so the
  // second query counts the files whose attr has the bit of value 16 clear. GROUP BY 1 groups by
  // the first result column, the drive letter.
  static constexpr const char* Queries[] = {
      "SELECT substr(path,1,1), count(*) FROM dirs GROUP BY 1",
      "SELECT substr(d.path,1,1), count(*) FROM files f JOIN dirs d ON d.id=f.dir WHERE f.attr & 16 = 0 GROUP BY 1",
      "SELECT substr(path,1,1), count(*) FROM archives GROUP BY 1",
      "SELECT substr(a.path,1,1), count(*) FROM entries e JOIN archives a ON a.id=e.archive GROUP BY 1",
  };
  for (size_t q = 0; q < std::size(Queries); ++q) {
    sqlite3_stmt* statement = nullptr;
    if (Sql->prepare_v2(catalog.db, Queries[q], -1, &statement, nullptr) != SQLITE_OK) continue;
    while (NextRow(statement)) {
      const std::string letter = TextAt(statement, 0);
      for (CatalogDriveCounts& drive : counts) {
        // Counts under a letter that has no drive row are dropped.
        if (letter.empty() || drive.Drive.Letter != letter[0]) continue;
        int64_t* fields[] = {&drive.Dirs, &drive.Files, &drive.Archives, &drive.Entries};
        *fields[q] = NumberAt(statement, 1);
      }
    }
    Sql->finalize(statement);
  }
  return counts;
}

namespace {

// The text after which no text beginning with prefix sorts: the prefix
// with its last byte one higher.
std::string AfterPrefix(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  // READ gives REAE, and README lies between the two. Trailing 0xFF bytes cannot go higher and
  // were cut off above, so the byte before them is raised instead.
  if (!prefix.empty()) prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

// Appends to paths, so the results of several queries can be gathered in one list.
void CollectPaths(CatalogFile& catalog, Statement which, std::vector<std::string>& paths) {
  sqlite3_stmt* statement = catalog.statements[which];
  while (NextRow(statement)) paths.push_back(TextAt(statement, 0));
}

}  // namespace

// Searches file names and archive entries alike. Entry names are compared in upper case, so the
// prefix has to be in upper case to find them. A directory found both ways is listed twice, and an
// empty prefix finds nothing, as both ends of its range are empty.
std::vector<std::string> CatalogDirectoriesNamed(CatalogFile& catalog, const std::string& prefix) {
  std::vector<std::string> paths;
  for (const Statement which : {SelectFileDirs, SelectEntryDirs}) {
    Bind(catalog, which) << prefix << AfterPrefix(prefix);
    CollectPaths(catalog, which, paths);
  }
  return paths;
}

std::vector<std::string> CatalogAttention(CatalogFile& catalog, bool nested) {
  std::vector<std::string> paths;
  // The statement takes 'read' in any case, so binding it again adds nothing, while "nested" adds
  // the paths marked so. A path marked with both then appears twice.
  Bind(catalog, SelectAttention) << std::string_view(nested ? "nested" : "read");
  CollectPaths(catalog, SelectAttention, paths);
  return paths;
}

// One pair of extension and count for each row of exactly this path; the query asks for no
// particular order.
std::vector<std::pair<std::string, int64_t>> CatalogTreeArchives(CatalogFile& catalog, const std::string& dosPath) {
  std::vector<std::pair<std::string, int64_t>> counts;
  Bind(catalog, SelectTreeArchives) << dosPath;
  sqlite3_stmt* statement = catalog.statements[SelectTreeArchives];
  while (NextRow(statement)) counts.emplace_back(TextAt(statement, 0), NumberAt(statement, 1));
  return counts;
}
