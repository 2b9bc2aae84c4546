#include "platform/linux/dos_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/disk.h"
#include "platform/linux/dos_names.h"
#include "platform/linux/drive_kinds.h"
#include "platform/linux/host_paths.h"
#include "platform/linux/image_drive.h"
#include "platform/linux/snapshot_cache.h"
#include "platform/process.h"
#include "run/ascii.h"

namespace {

// A directory is entered with room left for a backslash and a 12-character
// name, so every full path the program forms fits in 255 characters.
constexpr size_t LongestPath = 255;
constexpr size_t RoomForName = 1 + 12;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string RootOf(const DriveRecord& drive) { return std::string(1, drive.Letter) + ":\\"; }

std::string_view ParentDos(std::string_view dosPath) {
  const size_t slash = dosPath.rfind('\\');
  return slash <= 2 ? dosPath.substr(0, 3) : dosPath.substr(0, slash);
}

// The subdirectory of the DOS name in the directory; a fresh read when the
// cached one does not have it (it may be older than the name). The cached
// listing is taken as it is, as for files: the walk has just read it, and
// asking the directory's status first would cost a call per directory.
const SnapshotEntry* SubdirectoryOf(std::shared_ptr<const DirectorySnapshot>& snapshot, const ResolvedDirectory& at,
                                    std::string_view name) {
  snapshot = LookUpSnapshot(at, Freshness::AsCached);
  if (snapshot == nullptr) return nullptr;
  const SnapshotEntry* entry = FindDosName(*snapshot, name);
  if (entry == nullptr) {
    snapshot = LookUpSnapshot(at, Freshness::Fresh);
    if (snapshot == nullptr) return nullptr;
    entry = FindDosName(*snapshot, name);
  }
  return entry != nullptr && (entry->Attr & AttrDirectory) != 0 ? entry : nullptr;
}

bool EnterName(ResolvedDirectory& at, std::string_view name) {
  std::shared_ptr<const DirectorySnapshot> snapshot;
  const SnapshotEntry* entry = SubdirectoryOf(snapshot, at, name);
  if (entry == nullptr) return false;
  // Both paths grow in place: the walk enters a directory per directory.
  const bool root = IsDriveRoot(at.dosPath);
  if (at.dosPath.size() + (root ? 0 : 1) + entry->Name.view().size() + RoomForName > LongestPath) return false;
  if (!root) at.dosPath += '\\';
  at.dosPath += entry->Name.view();
  if (at.path.empty() || at.path.back() != '/') at.path += '/';
  at.path += entry->HostName.view();
  return true;
}

// Where a path starting at the root begins to be resolved: at the drive's
// current directory when the path runs through it, so the walk's full paths
// need no lookups above the directory being scanned.
std::string_view StartOfAbsolute(ResolvedDirectory& at, std::string_view rest) {
  const DriveRecord& drive = *at.drive;
  at.dosPath = RootOf(drive);
  at.path = drive.Root;
  const std::string_view current = std::string_view(drive.DosPath).substr(3);  // below the root
  if (current.empty() || rest.size() < current.size() || rest.substr(0, current.size()) != current) return rest;
  if (rest.size() > current.size() && !IsSeparator(rest[current.size()])) return rest;
  at.dosPath = drive.DosPath;
  at.path = drive.Path;
  return rest.substr(current.size());
}

// The drive's source: for a host directory absolute, with links resolved
// when it exists, so that containment of the working directory can be told.
std::string HostRootOf(std::string_view dir, std::string_view workingDir) {
  std::string absolute = !dir.empty() && dir.front() == '/' ? std::string(dir) : JoinHostPath(workingDir, dir);
  char resolved[PATH_MAX];
  if (realpath(absolute.c_str(), resolved) != nullptr) return resolved;
  return NormalisedPath(absolute);
}

// The drive holding the working directory, the deepest when several do; -1
// when none does.
int StartDrive(std::string_view workingDir) {
  int best = -1;
  for (size_t k = 0; k < DriveTable.drives.size(); ++k) {
    const DriveRecord& drive = DriveTable.drives[k];
    if (drive.Kind != DriveKind::HostDirectory || !IsHostAncestorOrSelf(drive.Root, workingDir)) continue;
    if (best < 0 || drive.Root.size() > DriveTable.drives[static_cast<size_t>(best)].Root.size()) best = static_cast<int>(k);
  }
  return best;
}

// Makes hostDir (inside the drive's host directory) the drive's current
// directory when every directory on the way is listed and the last can be
// entered; otherwise the drive stays at its root.
void EnterHostDirectory(DriveRecord& drive, std::string_view hostDir) {
  std::string_view rest = hostDir.substr(drive.Root == "/" ? 1 : drive.Root.size());
  ResolvedDirectory at{&drive, drive.DosPath, drive.Path};
  while (!rest.empty()) {
    if (rest.front() == '/') { rest.remove_prefix(1); continue; }
    const size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view hostName = rest.substr(0, end);
    rest.remove_prefix(end);
    const auto snapshot = LookUpSnapshot(at, Freshness::IfUnchanged);
    const SnapshotEntry* entry = snapshot == nullptr ? nullptr : FindHostName(*snapshot, hostName);
    if (entry == nullptr || (entry->Attr & AttrDirectory) == 0 || !EnterName(at, entry->Name.view())) return;
  }
  if (!ServicesOf(KindAt(drive, at.path)).CanEnter(drive, at.path)) return;
  drive.DosPath = at.dosPath;
  drive.Path = at.path;
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The drive a pair names. Its kind is told here, from what the path names:
// a regular file holds a disk image (a file that holds none is refused, as a
// pair that cannot be read is); anything else is a directory of the host,
// left out with a warning when it cannot be entered.
std::optional<DriveRecord> DriveOfPair(const DrivePair& pair, std::string_view working, DriveStart& start) {
  DriveRecord drive;
  drive.Letter = pair.letter;
  drive.Kind = DriveKind::HostDirectory;
  drive.Root = HostRootOf(pair.path, working);
  drive.Path = drive.Root;
  drive.DosPath = RootOf(drive);
  const std::string written = "tx: TROVEX_DRIVES: \"" + std::string(1, pair.letter) + "=" + std::string(pair.path) + "\"";
  if (IsRegularFile(drive.Root)) {
    drive.Image = OpenImageFile(drive.Root);
    if (drive.Image == nullptr) {
      start.refusal = written + " is a file that holds no disk image";
      return std::nullopt;
    }
    drive.Kind = DriveKind::Image;
    drive.ImageFile = drive.Root;
    drive.Root.assign(1, '/');
    drive.Path = drive.Root;
    return drive;
  }
  if (!ServicesOf(drive.Kind).CanEnter(drive, drive.Root)) {
    start.warnings.push_back(written + " cannot be entered; drive " + std::string(1, pair.letter) + " does not exist");
    return std::nullopt;
  }
  return drive;
}

// One line on standard error, past every buffer.
void WriteErrorLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  for (size_t done = 0; done < line.size();) {
    const ssize_t wrote = write(2, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace

void KeepCurrentDirectory(const DriveRecord& drive) {
  KeepSnapshotsOn(static_cast<size_t>(&drive - DriveTable.drives.data()), ServicesOf(drive.Kind).VolumeOf(drive), drive.Path);
}

DriveStart StartDrives(std::string_view value, std::string_view workingDir) {
  ForgetSnapshots();
  StartImages();
  DriveTable = DriveTableRecord{};
  DriveTable.ready = true;
  DriveStart start;
  const std::string working = NormalisedPath(workingDir.empty() ? std::string_view("/") : workingDir);
  const DrivePairs read = ParseDrivePairs(value);
  if (read.bad) {
    start.refusal = "tx: TROVEX_DRIVES: \"" + std::string(*read.bad) + "\" " +
                    (read.repeated ? "gives drive " + std::string(1, UpperAscii(read.bad->front())) + " again"
                                   : "is not LETTER=DIRECTORY");
    return start;
  }
  for (const DrivePair& pair : read.pairs) {
    std::optional<DriveRecord> drive = DriveOfPair(pair, working, start);
    if (!start.refusal.empty()) return start;
    if (drive) DriveTable.drives.push_back(std::move(*drive));
  }
  if (DriveTable.drives.empty()) {
    start.refusal = "tx: TROVEX_DRIVES: no drive can be entered";
    return start;
  }
  for (const DriveRecord& drive : DriveTable.drives) KeepCurrentDirectory(drive);
  const int current = StartDrive(working);
  DriveTable.current = current < 0 ? 0 : current;
  if (current < 0) return start;
  EnterHostDirectory(DriveTable.drives[static_cast<size_t>(current)], working);
  for (const DriveRecord& drive : DriveTable.drives) KeepCurrentDirectory(drive);
  return start;
}

void EnsureDrives() {
  if (DriveTable.ready) return;
  const char* value = std::getenv("TROVEX_DRIVES");
  char working[PATH_MAX];
  const char* cwd = getcwd(working, sizeof working);
  const DriveStart start = StartDrives(value == nullptr ? "C=/" : value, cwd == nullptr ? "/" : cwd);
  for (const std::string& warning : start.warnings) WriteErrorLine(warning);
  if (start.refusal.empty()) return;
  WriteErrorLine(start.refusal);
  StopProcess(1);
}

bool ResolveDirectoryInto(std::string_view dosPath, ResolvedDirectory& at) {
  EnsureDrives();
  at.drive = &CurrentDrive();
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') {
    at.drive = DriveOf(rest[0]);
    if (at.drive == nullptr) return false;
    rest.remove_prefix(2);
  }
  if (!rest.empty() && IsSeparator(rest.front())) {
    rest = StartOfAbsolute(at, rest.substr(1));
  } else {
    at.dosPath = at.drive->DosPath;
    at.path = at.drive->Path;
  }
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (IsDriveRoot(at.dosPath)) continue;
      at.dosPath.assign(ParentDos(at.dosPath));
      at.path.assign(ParentOf(at.path));  // a view of itself, which assign allows
      continue;
    }
    const Text<12> name = ShortComponent(component);
    if (name.empty() || !EnterName(at, name.view())) return false;
  }
  return true;
}

std::optional<ResolvedDirectory> ResolveDirectory(std::string_view dosPath) {
  ResolvedDirectory at;
  if (!ResolveDirectoryInto(dosPath, at)) return std::nullopt;
  return at;
}

const ResolvedDirectory& CurrentPlace() {
  EnsureDrives();
  static ResolvedDirectory place;
  DriveRecord& drive = CurrentDrive();
  place.drive = &drive;
  place.dosPath = drive.DosPath;
  place.path = drive.Path;
  return place;
}

SplitPath SplitFilePath(std::string_view dosPath) {
  size_t last = dosPath.size();
  for (size_t k = 0; k < dosPath.size(); ++k)
    if (IsSeparator(dosPath[k])) last = k;
  if (last < dosPath.size()) return {dosPath.substr(0, last + 1), dosPath.substr(last + 1)};
  if (dosPath.size() >= 2 && dosPath[1] == ':') return {dosPath.substr(0, 2), dosPath.substr(2)};
  return {std::string_view(), dosPath};
}
