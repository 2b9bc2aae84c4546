// The build of a catalog (tx-catalog build): the directories the walk
// enters, as the DOS view reads them, the archives' walks the scanner
// hands over, and the failed reads met at each; and the answers of a run
// from a catalog's drives.

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <algorithm>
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
#include "platform/linux/drives/met_images.h"
#include "platform/linux/drives/read_errors.h"
#include "platform/linux/drives/recorded_drive.h"
#include "platform/linux/drives/snapshot_cache.h"
#include "run/dot_names.h"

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

void WriteEndedArchive() {
  if (!Building.Ended) return;
  AddCatalogArchive(*Building.Catalog, *Building.Ended);
  if (!Building.Ended->Walk.Reports.empty()) NeedsVisit(Building.DirectoryPath, "read");
  if (Building.Ended->Walk.HoldsContainers) NeedsVisit(Building.DirectoryPath, "nested");
  Building.Ended.reset();
}
void WitnessNotSearched(NotSearched why, std::string_view dosPath) {
  if (why == NotSearched::PathTooLong) return;  // the DOS view's own rule, met again by every answer
  Building.NotEntered[std::string(dosPath)] = why == NotSearched::AccessDenied ? EACCES : ELOOP;
}

int64_t Nanoseconds(const timespec& time) { return time.tv_sec * 1000000000 + time.tv_nsec; }

CatalogIdentity IdentityOfSnapshot(const DirectoryIdentity& identity) {
  return {static_cast<int64_t>(identity.device), static_cast<int64_t>(identity.inode), 0,
          Nanoseconds(identity.modified), Nanoseconds(identity.changed)};
}

// The host's identity of a file (of the image file inside an image); none
// inside an archive.
CatalogIdentity FileIdentity(std::string_view dosPath) {
  const std::optional<HostIdentity> identity = IdentityOf(dosPath);
  if (!identity) return {};
  return {static_cast<int64_t>(identity->Device), static_cast<int64_t>(identity->Inode),
          static_cast<int64_t>(identity->Size), identity->Modified, identity->Changed};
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

int64_t AddDirectory(const CatalogDirRow& row) {
  WriteEndedArchive();
  const int64_t id = AddCatalogDirectory(*Building.Catalog, row);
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
  if (snapshot != nullptr) {
    if (const auto* host = std::get_if<HostDirectoryFacts>(&snapshot->Facts))
      row.Identity = IdentityOfSnapshot(host->Identity);
    if (KindOf(*snapshot) == DriveKind::Image) {
      const auto* own = std::get_if<ImageSource>(&place.drive->Source);
      const std::optional<ImagePlace> met = own == nullptr ? MetImageAt(snapshot->Path) : std::nullopt;
      row.Image = own != nullptr ? own->File : met ? met->file : std::string();
    }
    const std::string prefix = IsDriveRoot(place.dosPath) ? place.dosPath : place.dosPath + '\\';
    for (size_t k = snapshot->FirstNamed; k < snapshot->Entries.size(); ++k) {
      const SnapshotEntry& entry = snapshot->Entries[k];
      CatalogFileRow& file = row.Files.emplace_back();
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
  for (const auto& [extension, count] : counts) AddTreeArchives(*Building.Catalog, dosPath, extension, count);
}

RecordingPlace CurrentRecordingPlace() { return {Building.Directory, Building.DirectoryPath}; }

void ResumeRecordingAt(const RecordingPlace& place) {
  WriteEndedArchive();
  Building.Directory = place.Directory;
  Building.DirectoryPath = place.Path;
}

void RecordDrive(char letter) {
  WriteEndedArchive();
  const DriveRecord* drive = DriveOf(letter);
  if (drive == nullptr) return;
  CatalogDriveRow row;
  row.Letter = drive->Letter;
  if (const auto* image = std::get_if<ImageSource>(&drive->Source)) {
    row.Source = image->File;
    row.Kind = "image";
  } else {
    row.Source = drive->Root;
    row.Kind = "directory";
  }
  row.AllocationUnit = ServicesOf(KindOf(*drive)).AllocationUnit(*drive);
  row.ReadAt = std::time(nullptr);
  row.Root = Building.Roots[drive->Letter];
  AddCatalogDrive(*Building.Catalog, row);
}

void RecordSetting(std::string_view key, std::string_view value) { SetCatalogMeta(*Building.Catalog, key, value); }

bool FinishRecording(std::string& error) {
  WriteEndedArchive();
  WitnessReports({});
  SetCatalogMeta(*Building.Catalog, "built", std::to_string(std::time(nullptr)));
  return FinishCatalogBuild(std::move(Building.Catalog), error);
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

std::optional<CatalogInUse> AnsweringFromCatalog() {
  EnsureDrives();
  const RecordedCatalog* catalog = CatalogOfDrives();
  if (catalog == nullptr) return std::nullopt;
  return CatalogInUse{catalog->Path, catalog->Built};
}
