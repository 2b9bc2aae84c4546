#include "platform/linux/drives/recorded_drive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>
#include <vector>

#include "platform/disk.h"
#include "platform/linux/drives/host_paths.h"
#include "platform/linux/drives/read_errors.h"

namespace {

constexpr uint16_t FileNotFound = 2;
constexpr uint16_t AccessDenied = 5;
// Handles of recorded files lie far above any of the host or of images.
constexpr int FirstHandle = 3 << 29;

// The catalogs the drive table was filled from, in the order named.
std::vector<std::shared_ptr<RecordedCatalog>> DrivesCatalogs;

const RecordedDrive& RecordedOf(const DriveRecord& drive) { return *std::get<RecordedSource>(drive.Source).Drive; }

// A path on a recorded drive ("/UTIL/OLD") as the DOS path it names.
std::string DosPathOf(const DriveRecord& drive, std::string_view path) {
  std::string dosPath(1, drive.Letter);
  dosPath += ':';
  for (char c : path) dosPath += c == '/' ? '\\' : c;
  if (dosPath.size() == 2) dosPath += '\\';
  return dosPath;
}

std::optional<CatalogDirRow> RowAt(const DriveRecord& drive, std::string_view dosPath) {
  return CatalogDirectory(*RecordedOf(drive).Catalog->File, dosPath);
}

SnapshotEntry DotEntry(const char* name) {
  SnapshotEntry entry;
  entry.Name = Text<12>(name);
  entry.Attr = AttrDirectory;
  return entry;
}

std::shared_ptr<DirectorySnapshot> ReadDirectory(const DirectoryPlace& at, const DirectorySnapshot*) {
  const std::optional<CatalogDirRow> row = RowAt(*at.drive, at.dosPath);
  if (!row) return nullptr;
  for (const RecordedReport& report : row->Reports) ReportReadFailure(report.DosPath, report.HostErrno);
  if (row->EnterError != 0) return nullptr;
  auto snapshot = std::make_shared<DirectorySnapshot>();
  snapshot->Volume = &RecordedOf(*at.drive);
  snapshot->Path = at.path;
  snapshot->DosPath = at.dosPath;
  snapshot->DriveRoot = IsDriveRoot(at.dosPath);
  RecordedDirectoryFacts facts;
  if (!snapshot->DriveRoot) {
    snapshot->Entries.push_back(DotEntry("."));
    snapshot->Entries.push_back(DotEntry(".."));
    snapshot->FirstNamed = 2;
  }
  // As on an image, the name of each entry on the drive's source is its
  // DOS name; the host's names are the catalog's for tx-path.
  char* store = HostNameStore(*snapshot, row->Files.size() * 13 + 1);
  for (const CatalogFileRow& file : row->Files) {
    SnapshotEntry& entry = snapshot->Entries.emplace_back();
    entry.Name = Text<12>(file.Name);
    entry.Attr = file.Attr;
    entry.Time = file.Time;
    entry.Size = file.Size;
    if (file.StatusError != 0) {
      entry.DetailsKnown = false;
      facts.StatusErrors.emplace_back(snapshot->Entries.size() - 1, file.StatusError);
    }
    std::memcpy(store, entry.Name.room, entry.Name.count);
    entry.HostName.text = store;
    entry.HostName.size = entry.Name.count;
    store += entry.Name.count;
    *store++ = '\0';
  }
  snapshot->Facts = std::move(facts);
  return snapshot;
}

// A catalog does not change under the drive.
bool Unchanged(const DirectorySnapshot&) { return true; }
bool MayEnter(const DirectorySnapshot&) { return true; }

int CanEnter(const DriveRecord& drive, const std::string& path) {
  const std::optional<CatalogDirRow> row = RowAt(drive, DosPathOf(drive, path));
  return !row ? ENOENT : row->EnterError;
}

void Entered(const DriveRecord&, const std::string&) {}

// The details of an entry whose status failed when it was recorded fail again.
bool FillDetails(const DirectorySnapshot& snapshot, const SnapshotEntry& entry) {
  const auto index = static_cast<size_t>(&entry - snapshot.Entries.data());
  for (const auto& [at, error] : std::get<RecordedDirectoryFacts>(snapshot.Facts).StatusErrors) {
    if (at != index) continue;
    std::string dosPath = snapshot.DosPath;
    if (!snapshot.DriveRoot) dosPath += '\\';
    ReportReadFailure(dosPath + std::string(entry.Name.view()), error);
    return false;
  }
  entry.DetailsKnown = true;
  return true;
}

// A recorded file is opened for its size alone: the archive scanner takes a
// recorded archive's walk instead of its bytes.
int NextHandle = FirstHandle;
OpenedFile Open(const DirectorySnapshot&, const SnapshotEntry& entry) {
  OpenedFile file;
  if ((entry.Attr & AttrDirectory) != 0) {
    file.error = AccessDenied;
    return file;
  }
  if (entry.Name.empty()) {
    file.error = FileNotFound;
    return file;
  }
  file.size = static_cast<int64_t>(entry.Size);
  file.handle = NextHandle++;
  if (NextHandle == INT32_MAX) NextHandle = FirstHandle;
  return file;
}

int32_t ReadAt(int, uint8_t*, int32_t, int64_t, int& hostError) {
  hostError = 0;
  return 0;
}
int Close(int) { return 0; }
uint32_t AllocationUnit(const DriveRecord& drive) { return RecordedOf(drive).Row.AllocationUnit; }
const void* VolumeOf(const DriveRecord& drive) { return &RecordedOf(drive); }
// What a recorded drive holds is the catalog's: nothing of the host to tell.
std::optional<HostIdentity> Identity(const DirectorySnapshot&, const SnapshotEntry*) { return std::nullopt; }

// The DOS path of a host path below the drive's recorded source, found
// through the host names its directories recorded; none when one is not
// listed.
std::optional<std::string> DosPathOfHost(const DriveRecord& drive, std::string_view hostPath) {
  const std::string& root = RecordedOf(drive).Row.Source;
  std::string_view rest = hostPath.substr(root == "/" ? 1 : root.size());
  std::string dosPath = DosPathOf(drive, "/");
  while (!rest.empty()) {
    if (rest.front() == '/') {
      rest.remove_prefix(1);
      continue;
    }
    const size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view hostName = rest.substr(0, end);
    rest.remove_prefix(end);
    const std::optional<CatalogDirRow> row = RowAt(drive, dosPath);
    const CatalogFileRow* found = nullptr;
    if (row)
      for (const CatalogFileRow& file : row->Files)
        if (file.HostName == hostName) found = &file;
    if (found == nullptr) return std::nullopt;
    if (!IsDriveRoot(dosPath)) dosPath += '\\';
    dosPath += found->Name;
  }
  return dosPath;
}

// The recorded drive whose host directory held the path most closely.
const DriveRecord* RecordedDriveHolding(std::string_view hostPath) {
  const DriveRecord* best = nullptr;
  for (const DriveRecord& drive : DriveTable.drives) {
    if (KindOf(drive) != DriveKind::Recorded) continue;
    const CatalogDriveRow& row = RecordedOf(drive).Row;
    if (row.Kind != "directory" || !IsHostAncestorOrSelf(row.Source, hostPath)) continue;
    if (best == nullptr || row.Source.size() > RecordedOf(*best).Row.Source.size()) best = &drive;
  }
  return best;
}

std::string PathOfDos(std::string_view dosPath) {
  std::string path = "/";
  for (char c : dosPath.substr(3)) path += c == '\\' ? '/' : c;
  return path;
}

}  // namespace

const DriveServices RecordedServices = {
    ReadDirectory, Unchanged, MayEnter, CanEnter,       Entered,  FillDetails,
    Open,          ReadAt,    Close,    AllocationUnit, VolumeOf, Identity,
};

namespace {

// The drives of one catalog put in the table; the refusal line when it
// cannot be read, records none, or records a letter another catalog named
// already.
std::string AddCatalogDrives(const std::string& file) {
  std::string error;
  CatalogHandle opened = OpenCatalog(file, error);
  if (opened == nullptr) return "tx: TROVEX_CATALOG: \"" + file + "\" cannot be read as a catalog (" + error + ")";
  auto catalog = std::make_shared<RecordedCatalog>();
  catalog->File = std::move(opened);
  catalog->Path = file;
  // Its answers are as old as its last build or refresh.
  catalog->Built = std::max(std::atoll(CatalogMeta(*catalog->File, "built").c_str()),
                            std::atoll(CatalogMeta(*catalog->File, "refreshed").c_str()));
  std::vector<CatalogDriveRow> rows = CatalogDrives(*catalog->File);
  if (rows.empty()) return "tx: TROVEX_CATALOG: \"" + file + "\" records no drive";
  for (CatalogDriveRow& row : rows) {
    if (const DriveRecord* twice = DriveOf(row.Letter))
      return "tx: TROVEX_CATALOG: drive " + std::string(1, row.Letter) + " is recorded in both " +
             RecordedOf(*twice).Catalog->Path + " and " + file;
    DriveRecord& drive = DriveTable.drives.emplace_back();
    drive.Letter = row.Letter;
    drive.Root = "/";
    drive.Path = drive.Root;
    drive.DosPath = DosPathOf(drive, "/");
    drive.Source = RecordedSource{std::make_shared<const RecordedDrive>(RecordedDrive{catalog, std::move(row)})};
  }
  DrivesCatalogs.push_back(std::move(catalog));
  return {};
}

}  // namespace

std::string StartRecordedDrives(const std::string& files, std::string_view workingDir) {
  DrivesCatalogs.clear();
  // Several catalogs, "a.db:b.db", answer as one, as if their drives were
  // mapped together.
  for (size_t from = 0; from <= files.size();) {
    const size_t end = std::min(files.find(':', from), files.size());
    if (std::string refusal = AddCatalogDrives(files.substr(from, end - from)); !refusal.empty()) {
      DriveTable.drives.clear();
      DrivesCatalogs.clear();
      return refusal;
    }
    from = end + 1;
  }
  // In the order of their letters, as one catalog lists its drives.
  std::sort(DriveTable.drives.begin(), DriveTable.drives.end(),
            [](const DriveRecord& a, const DriveRecord& b) { return a.Letter < b.Letter; });
  // The drive holding the working directory, at that directory.
  if (const DriveRecord* holding = RecordedDriveHolding(workingDir)) {
    DriveTable.current = static_cast<int>(holding - DriveTable.drives.data());
    DriveRecord& drive = DriveTable.drives[static_cast<size_t>(DriveTable.current)];
    drive.DosPath = DosPathOfHost(drive, workingDir).value_or(DosPathOf(drive, "/"));
    drive.Path = PathOfDos(drive.DosPath);
  }
  return {};
}

std::vector<const RecordedCatalog*> CatalogsOfDrives() {
  std::vector<const RecordedCatalog*> catalogs;
  catalogs.reserve(DrivesCatalogs.size());
  for (const auto& catalog : DrivesCatalogs) catalogs.push_back(catalog.get());
  return catalogs;
}

std::optional<RecordedHostPlace> RecordedHostPlaceOf(const DriveRecord& drive, const std::string& path) {
  const std::string dosPath = DosPathOf(drive, path);
  if (const std::optional<CatalogDirRow> directory = RowAt(drive, dosPath))
    return RecordedHostPlace{directory->HostPath, directory->Image};
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::optional<CatalogDirRow> parent = RowAt(drive, DosPathOf(drive, path.substr(0, slash)));
  if (!parent) return std::nullopt;
  const std::string_view name = std::string_view(path).substr(slash + 1);
  for (const CatalogFileRow& file : parent->Files) {
    if (file.Name != name) continue;
    if (!parent->Image.empty()) return RecordedHostPlace{{}, parent->Image};
    // In an image inside an archive: neither a host path nor an image file.
    if (parent->HostPath.empty()) return RecordedHostPlace{};
    return RecordedHostPlace{JoinHostPath(parent->HostPath, file.HostName), {}};
  }
  return std::nullopt;
}

std::optional<std::string> RecordedDosPathOf(std::string_view hostPath) {
  const DriveRecord* drive = RecordedDriveHolding(hostPath);
  if (drive == nullptr) return std::nullopt;
  return DosPathOfHost(*drive, hostPath);
}
