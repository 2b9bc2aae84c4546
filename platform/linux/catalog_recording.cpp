// The build of a catalog (tx-catalog build): the directories the walk
// enters, as the DOS view reads them, the archives' walks the scanner
// hands over, and the failed reads met at each; and the answers of a run
// from a catalog's drives.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "platform/catalog.h"
#include "platform/host_identity.h"
#include "platform/host_path_of.h"
#include "platform/process.h"
#include "platform/linux/catalog/catalog_store.h"
#include "platform/linux/dos_paths.h"
#include "platform/linux/drives/drive_kinds.h"
#include "platform/linux/drives/held_images.h"
#include "platform/linux/drives/drive_start.h"
#include "platform/linux/drives/environment_settings.h"
#include "platform/linux/drives/met_images.h"
#include "platform/linux/drives/read_errors.h"
#include "platform/linux/drives/recorded_drive.h"
#include "platform/linux/drives/snapshot_cache.h"
#include "run/dot_names.h"
#include "run/exit_codes.h"

namespace {

struct Recording {
  CatalogHandle Catalog;
  // The failed reads reported since the item being recorded began.
  std::vector<RecordedReport> Reports;
  // The archive whose walk has ended, written when the next item begins:
  // a failed read reported meanwhile (its close) is met after its walk.
  std::optional<CatalogArchiveRow> Ended;
  // Why each directory passed over was: the host's errno its report stands for.
  std::map<std::string, int, std::less<>> NotEntered;
  int64_t Directory = 0;  // dirs.id of the directory last recorded
  std::string DirectoryPath;
  std::map<char, int64_t> Roots;
  // The directory last recorded, as read: the identities of its archives
  // are asked beside it.
  std::shared_ptr<const DirectorySnapshot> Listed;
  std::vector<CatalogIdentity> ListedIdentities;  // of its files, by their place in it
  // A refresh: the rows met again (kept or rewritten), and the drives read,
  // whose other rows are gone from them.
  bool Refreshing = false;
  std::unordered_set<int64_t> KeptDirs;
  std::unordered_set<int64_t> KeptArchives;
  std::map<std::string, CatalogArchiveIdentity, std::less<>> Archives;  // as recorded, by path
};
Recording Building;

void WitnessReadFailure(std::string_view dosPath, int hostErrno) {
  if (Building.Ended) {
    Building.Ended->Walk.Reports.push_back({std::string(dosPath), hostErrno, -1});
    return;
  }
  Building.Reports.push_back({std::string(dosPath), hostErrno, 0});
}

// A directory that every answer goes through (see CatalogAttention).
void NeedsVisit(std::string_view dosPath, std::string_view why) { AddAttention(*Building.Catalog, dosPath, why); }

// In a refresh, written over the row recorded at its path, and kept.
void WriteEndedArchive() {
  if (!Building.Ended) return;
  CatalogArchiveRow& row = *Building.Ended;
  const auto recorded = Building.Refreshing ? Building.Archives.find(row.Path) : Building.Archives.end();
  if (recorded != Building.Archives.end()) {
    row.Id = recorded->second.Id;
    ReplaceCatalogArchive(*Building.Catalog, row);
  } else {
    row.Id = AddCatalogArchive(*Building.Catalog, row);
  }
  if (Building.Refreshing) Building.KeptArchives.insert(row.Id);
  // A failed read or a damaged archive is a console line every answer writes
  // again, whatever its masks: the directory is never passed over.
  if (!row.Walk.Reports.empty() || row.Walk.End == RecordedWalkDamaged) NeedsVisit(Building.DirectoryPath, "read");
  if (row.Walk.HoldsContainers) NeedsVisit(Building.DirectoryPath, "nested");
  Building.Ended.reset();
}
void WitnessNotSearched(NotSearched why, std::string_view dosPath) {
  if (why == NotSearched::PathTooLong) return;  // the DOS view's own rule, met again by every answer
  Building.NotEntered[std::string(dosPath)] = why == NotSearched::AccessDenied ? EACCES : ELOOP;
}

CatalogIdentity CatalogIdentityOf(const std::optional<HostIdentity>& identity) {
  if (!identity) return {};
  return {static_cast<int64_t>(identity->Device), static_cast<int64_t>(identity->Inode),
          static_cast<int64_t>(identity->Size), identity->Modified, identity->Changed};
}

// The identity of an archive now: beside the directory just recorded when
// it lies there, else by its path (none for one inside an archive).
CatalogIdentity FileIdentity(std::string_view dosPath) {
  const std::shared_ptr<const DirectorySnapshot>& listed = Building.Listed;
  const size_t cut = dosPath.rfind('\\');
  if (listed != nullptr && cut != std::string_view::npos) {
    const std::string_view directory = dosPath.substr(0, IsDriveRoot(dosPath.substr(0, cut + 1)) ? cut + 1 : cut);
    if (directory == listed->DosPath)
      if (const SnapshotEntry* entry = FindDosName(*listed, dosPath.substr(cut + 1)))
        return Building.ListedIdentities[static_cast<size_t>(entry - listed->Entries.data())];
  }
  return CatalogIdentityOf(IdentityOf(dosPath));
}

// The report of a file's status taken out of the directory's reports: it is
// the entry's own, met again when its details are asked for.
int TakeStatusError(std::string_view dosPath) {
  for (auto report = Building.Reports.rbegin(); report != Building.Reports.rend(); ++report) {
    if (report->DosPath != dosPath) continue;
    const int error = report->HostErrno;
    Building.Reports.erase(std::next(report).base());
    return error;
  }
  return EIO;
}

bool SameDirectory(const CatalogDirRow& a, const CatalogDirRow& b) {
  return a.HostPath == b.HostPath && a.Image == b.Image && a.EnterError == b.EnterError && a.Identity == b.Identity &&
         a.Files == b.Files && a.Reports == b.Reports;
}

// A directory's row added; in a refresh written over the one recorded at
// its path when that differs, and kept.
int64_t AddDirectory(CatalogDirRow row) {
  WriteEndedArchive();
  int64_t id = 0;
  const std::optional<CatalogDirRow> recorded =
      Building.Refreshing ? CatalogDirectory(*Building.Catalog, row.Path) : std::nullopt;
  if (recorded) {
    id = row.Id = recorded->Id;
    if (!SameDirectory(row, *recorded)) ReplaceCatalogDirectory(*Building.Catalog, row);
  } else {
    id = AddCatalogDirectory(*Building.Catalog, row);
  }
  if (Building.Refreshing) Building.KeptDirs.insert(id);
  Building.Directory = id;
  Building.DirectoryPath = row.Path;
  const bool failed =
      std::any_of(row.Files.begin(), row.Files.end(), [](const CatalogFileRow& file) { return file.StatusError != 0; });
  if (row.EnterError != 0 || failed || !row.Reports.empty()) NeedsVisit(row.Path, "read");
  if (IsDriveRoot(row.Path)) Building.Roots[row.Path[0]] = id;
  Building.Reports.clear();
  return id;
}

}  // namespace

bool StartRecording(const std::string& file, std::string& error) {
  EnsureDrives();
  Building.Catalog = StartCatalogBuild(file, error);
  if (Building.Catalog == nullptr) return false;
  WitnessReports({WitnessReadFailure, WitnessNotSearched});
  RecordSetting("images", SettingWord(EnvironmentSetting::Images));
  return true;
}

bool StartRefreshing(const std::string& file, std::string& error, bool& busy) {
  // The settings tx reads are read as strictly as a build reads them.
  if (const std::string refused = RefusedSetting(); !refused.empty()) {
    WriteErrorLine(refused);
    StopProcess(ExitBadRequest);
  }
  Building.Catalog = StartCatalogRefresh(file, error, busy);
  if (Building.Catalog == nullptr) return false;
  Building.Refreshing = true;
  CatalogFile& catalog = *Building.Catalog;
  Building.Archives = CatalogArchiveIdentities(catalog);
  // The settings the catalog was built with, in place of the environment's.
  for (const auto& [key, value] : CatalogMetaRows(catalog)) {
    const char* name = key == "kinds"    ? "TROVEX_KINDS"
                       : key == "images" ? "TROVEX_IMAGES"
                       : key == "nested" ? "TROVEX_NESTED"
                                         : nullptr;
    if (name == nullptr) continue;
    if (value.empty())
      unsetenv(name);
    else
      setenv(name, value.c_str(), 1);
  }
  unsetenv("TROVEX_CATALOG");
  std::string drives;
  for (const CatalogDriveRow& drive : CatalogDrives(catalog)) {
    // A directory on another file system than its root was recorded on,
    // and the root of none now: the empty mount point of media not mounted.
    const DriveSourceNow now = DriveSourceState(drive.Source);
    const std::optional<CatalogDirRow> root = CatalogDirectory(catalog, std::string(1, drive.Letter) + ":\\");
    const bool elsewhere =
        root && root->Identity.Device != 0 && static_cast<uint64_t>(root->Identity.Device) != now.Identity.Device;
    if (!SourceThere(now, elsewhere)) {
      WriteErrorLine("tx-catalog: drive " + std::string(1, drive.Letter) + ": " + drive.Source +
                     " is not there; what was recorded of it is kept");
      continue;
    }
    if (!drives.empty()) drives += ';';
    drives += std::string(1, drive.Letter) + "=" + drive.Source;
  }
  char* cwd = getcwd(nullptr, 0);
  const DriveStart start = drives.empty() ? DriveStart{} : StartDrives(drives, cwd == nullptr ? "/" : cwd);
  std::free(cwd);
  if (drives.empty()) DriveTable = DriveTableRecord{{}, 0, true};
  for (const std::string& warning : start.warnings) WriteErrorLine(warning);
  if (!start.refusal.empty()) WriteErrorLine(start.refusal);
  WitnessReports({WitnessReadFailure, WitnessNotSearched});
  return true;
}

std::vector<char> DriveLetters() {
  EnsureDrives();
  std::vector<char> letters;
  for (const DriveRecord& drive : DriveTable.drives) letters.push_back(drive.Letter);
  return letters;
}

void BeginRecordedItem() {
  WriteEndedArchive();
  Building.Reports.clear();
}

std::vector<RecordedReport> TakeRecordedReports() { return std::exchange(Building.Reports, {}); }

void ReportAgain(const RecordedReport& report) { ReportReadFailure(report.DosPath, report.HostErrno); }

std::vector<FoundEntry> RecordCurrentDirectory() {
  const ResolvedDirectory& place = CurrentPlace();
  std::shared_ptr<const DirectorySnapshot> snapshot = TakeEntered(place);
  if (snapshot == nullptr) snapshot = LookUpSnapshot(place, Freshness::Fresh);
  CatalogDirRow row;
  row.Path = place.dosPath;
  std::vector<FoundEntry> found;
  row.HostPath = HostPathOf(IsDriveRoot(place.dosPath) ? place.dosPath : place.dosPath + '\\').value_or("");
  Building.Listed = snapshot;
  if (snapshot != nullptr) {
    row.Identity = CatalogIdentityOf(ServicesOf(KindOf(*snapshot)).Identity(*snapshot, nullptr));
    row.Identity.Size = 0;  // a directory's is not kept
    if (KindOf(*snapshot) == DriveKind::Image) {
      const auto* own = std::get_if<ImageSource>(&place.drive->Source);
      const std::optional<ImagePlace> met = own == nullptr ? MetImageAt(snapshot->Path) : std::nullopt;
      row.Image = own != nullptr ? own->File : met ? met->file : std::string();
    }
    const std::string prefix = IsDriveRoot(place.dosPath) ? place.dosPath : place.dosPath + '\\';
    const DriveServices& services = ServicesOf(KindOf(*snapshot));
    Building.ListedIdentities.assign(snapshot->Entries.size(), CatalogIdentity{});
    for (size_t k = snapshot->FirstNamed; k < snapshot->Entries.size(); ++k) {
      const SnapshotEntry& entry = snapshot->Entries[k];
      CatalogFileRow& file = row.Files.emplace_back();
      // One status gives a file's identity and its details.
      if ((entry.Attr & AttrDirectory) == 0)
        Building.ListedIdentities[k] = CatalogIdentityOf(services.Identity(*snapshot, &entry));
      if ((entry.Attr & AttrDirectory) == 0 && !FillEntryDetails(*snapshot, entry))
        file.StatusError = TakeStatusError(prefix + std::string(entry.Name.view()));
      file.Name = entry.Name.view();
      file.HostName = entry.HostName.view();
      file.Attr = entry.Attr;
      file.Time = entry.Time;
      file.Size = entry.Size;
      found.push_back({entry.Name, entry.Attr, entry.Time, entry.Size});
    }
  }
  row.Reports = Building.Reports;
  AddDirectory(row);
  return found;
}

void RecordUnenteredDirectory(std::string_view dosPath) {
  if (Building.Refreshing) RemoveCatalogTreeArchives(*Building.Catalog, dosPath);
  CatalogDirRow row;
  row.Path = dosPath;
  const auto why = Building.NotEntered.find(dosPath);
  row.EnterError = why == Building.NotEntered.end() ? ENOENT : why->second;
  row.Reports = Building.Reports;
  AddDirectory(row);
}

void RecordArchive(std::string_view dosPath, const RecordedArchive& walk) {
  WriteEndedArchive();
  CatalogArchiveRow& row = Building.Ended.emplace();
  row.Path = dosPath;
  row.Dir = Building.Directory;
  row.Walk = walk;
  for (RecordedReport& report : TakeRecordedReports()) {
    report.At = static_cast<int32_t>(walk.Entries.size());
    row.Walk.Reports.push_back(std::move(report));
  }
  row.Identity = FileIdentity(dosPath);
}

void RecordTreeArchives(std::string_view dosPath, const std::vector<std::pair<std::string, uint32_t>>& counts) {
  WriteEndedArchive();
  // A refresh counts the tree anew: a kind it no longer holds has no row.
  if (Building.Refreshing) RemoveCatalogTreeArchives(*Building.Catalog, dosPath);
  for (const auto& [extension, count] : counts) AddTreeArchives(*Building.Catalog, dosPath, extension, count);
}

RecordingPlace CurrentRecordingPlace() { return {Building.Directory, Building.DirectoryPath}; }

void ResumeRecordingAt(const RecordingPlace& place) {
  WriteEndedArchive();
  Building.Directory = place.Directory;
  Building.DirectoryPath = place.Path;
}

bool KeepUnchangedArchive(std::string_view dosPath) {
  if (!Building.Refreshing) return false;
  const auto recorded = Building.Archives.find(dosPath);
  if (recorded == Building.Archives.end() || recorded->second.Identity == CatalogIdentity{} ||
      FileIdentity(dosPath) != recorded->second.Identity)
    return false;
  Building.KeptArchives.insert(recorded->second.Id);
  // The archives recorded inside it, and the trees of the disk images it
  // holds, are named by paths that go on from its own.
  const std::string inside = std::string(dosPath) + '\\';
  for (auto inner = Building.Archives.lower_bound(inside);
       inner != Building.Archives.end() && inner->first.compare(0, inside.size(), inside) == 0; ++inner)
    Building.KeptArchives.insert(inner->second.Id);
  for (const int64_t held : CatalogDirectoriesInside(*Building.Catalog, dosPath)) Building.KeptDirs.insert(held);
  return true;
}

void RecordDrive(char letter) {
  WriteEndedArchive();
  const DriveRecord* drive = DriveOf(letter);
  if (drive == nullptr) return;
  CatalogDriveRow row;
  row.Letter = drive->Letter;
  // As a TROVEX_DRIVES pair names it, a partition of an image included:
  // where a refresh reads the drive again.
  row.Source = DriveSourceOf(letter).value_or(drive->Root);
  row.Kind = KindOf(*drive) == DriveKind::Image ? "image" : "directory";
  row.AllocationUnit = ServicesOf(KindOf(*drive)).AllocationUnit(*drive);
  row.ReadAt = std::time(nullptr);
  row.Root = Building.Roots[drive->Letter];
  AddCatalogDrive(*Building.Catalog, row);
}

void RecordSetting(std::string_view key, std::string_view value) { SetCatalogMeta(*Building.Catalog, key, value); }

bool FinishRecording(std::string& error) {
  WriteEndedArchive();
  WitnessReports({});
  Building.Listed.reset();
  if (!Building.Refreshing) {
    SetCatalogMeta(*Building.Catalog, "built", std::to_string(std::time(nullptr)));
    return FinishCatalogBuild(std::move(Building.Catalog), error);
  }
  // What the drives read no longer hold goes.
  CatalogFile& catalog = *Building.Catalog;
  const std::vector<char> read = DriveLetters();
  for (const char letter : read)
    for (const int64_t id : CatalogDirectoriesOf(catalog, letter))
      if (!Building.KeptDirs.contains(id)) RemoveCatalogDirectory(catalog, id);
  for (const auto& [path, recorded] : Building.Archives)
    if (std::find(read.begin(), read.end(), path[0]) != read.end() && !Building.KeptArchives.contains(recorded.Id))
      RemoveCatalogArchive(catalog, recorded.Id);
  SetCatalogMeta(catalog, "refreshed", std::to_string(std::time(nullptr)));
  return FinishCatalogRefresh(std::move(Building.Catalog), error);
}

void AbandonRecording() {
  WitnessReports({});
  Building.Ended.reset();
  Building.Catalog.reset();  // its file goes with it
}

std::optional<RecordedArchive> RecordedArchiveAt(std::string_view dosPath) {
  if (dosPath.empty()) return std::nullopt;
  const DriveRecord* drive = DriveOf(dosPath[0]);
  if (drive == nullptr || KindOf(*drive) != DriveKind::Recorded) return std::nullopt;
  std::optional<CatalogArchiveRow> row =
      CatalogArchive(*std::get<RecordedSource>(drive->Source).Drive->Catalog->File, dosPath);
  if (!row) {
    RecordedArchive unwalked;
    unwalked.Walked = false;
    return unwalked;
  }
  return std::move(row->Walk);
}

namespace {

// The directories an answer goes through (every one above a directory that
// holds a name it may match, or that it must go through), by DOS path;
// none when it passes over nothing.
std::optional<std::unordered_set<std::string>> Visited;
CatalogPruning Pruning;

// Adds the directory and every one above it on its drive.
void VisitWithAncestors(std::unordered_set<std::string>& visited, std::string path) {
  while (visited.insert(path).second && path.size() > 3) {
    const size_t cut = path.rfind('\\');
    path.resize(cut <= 2 ? 3 : cut);
  }
}

CatalogFile& CatalogOf(const DriveRecord& drive) {
  return *std::get<RecordedSource>(drive.Source).Drive->Catalog->File;
}

}  // namespace

bool PruneRecordedAnswer(const CatalogPruning& plan) {
  EnsureDrives();
  Visited.reset();
  std::vector<CatalogFile*> catalogs;
  for (const DriveRecord& drive : DriveTable.drives) {
    if (KindOf(drive) != DriveKind::Recorded) return false;
    CatalogFile* catalog = &CatalogOf(drive);
    if (std::find(catalogs.begin(), catalogs.end(), catalog) == catalogs.end()) catalogs.push_back(catalog);
  }
  if (catalogs.empty() || plan.Prefixes.empty() || plan.ArchiveRead == nullptr) return false;
  for (CatalogFile* catalog : catalogs) {
    if (CatalogMeta(*catalog, "kinds") == "dos" && !DosKindsOnly()) return false;
    if (plan.Nested && CatalogMeta(*catalog, "nested") != "enter") return false;
  }
  std::unordered_set<std::string> visited;
  for (CatalogFile* catalog : catalogs) {
    for (const std::string& path : CatalogAttention(*catalog, plan.Nested)) VisitWithAncestors(visited, path);
    for (const std::string& prefix : plan.Prefixes)
      for (const std::string& path : CatalogDirectoriesNamed(*catalog, prefix)) VisitWithAncestors(visited, path);
  }
  Visited = std::move(visited);
  Pruning = plan;
  return true;
}

bool PassOverRecorded(std::string_view dosPath, uint32_t& archivesRead) {
  archivesRead = 0;
  if (!Visited || Visited->contains(std::string(dosPath))) return false;
  const DriveRecord* drive = dosPath.empty() ? nullptr : DriveOf(dosPath[0]);
  if (drive == nullptr || KindOf(*drive) != DriveKind::Recorded) return false;
  for (const auto& [extension, count] : CatalogTreeArchives(CatalogOf(*drive), std::string(dosPath)))
    if (Pruning.ArchiveRead(extension)) archivesRead += static_cast<uint32_t>(count);
  return true;
}

std::optional<CatalogSummary> SummaryOfCatalog(const std::string& file, std::string& error) {
  const CatalogHandle catalog = OpenCatalog(file, error);
  if (catalog == nullptr) return std::nullopt;
  CatalogSummary summary;
  summary.Built = std::atoll(CatalogMeta(*catalog, "built").c_str());
  for (const auto& [key, value] : CatalogMetaRows(*catalog))
    if (key != "built") summary.Settings.emplace_back(key, value);
  for (const CatalogDriveCounts& counts : CatalogCounts(*catalog)) {
    const CatalogDriveRow& row = counts.Drive;
    summary.Drives.push_back({row.Letter, row.Source, row.Kind, row.AllocationUnit, row.ReadAt, counts.Dirs,
                              counts.Files, counts.Archives, counts.Entries});
  }
  return summary;
}

bool ShowRecordedImage(std::string_view dosPath) {
  DriveRecord* drive = dosPath.size() > 3 ? DriveOf(dosPath[0]) : nullptr;
  if (drive == nullptr || KindOf(*drive) != DriveKind::Recorded) return false;
  // Its directories are the catalog's, at their DOS paths; the path on the
  // drive names them by their DOS names, as every recorded path does.
  std::string path = "/";
  for (const char c : dosPath.substr(3)) path += c == '\\' ? '/' : c;
  ShowHeldImage(*drive, path, std::string(dosPath), nullptr, 0);
  return true;
}

std::vector<CatalogInUse> AnsweringFromCatalogs() {
  EnsureDrives();
  std::vector<CatalogInUse> catalogs;
  for (const RecordedCatalog* catalog : CatalogsOfDrives()) catalogs.push_back({catalog->Path, catalog->Built});
  return catalogs;
}
