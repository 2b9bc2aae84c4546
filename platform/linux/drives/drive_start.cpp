#include "platform/linux/drives/drive_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/disk.h"
#include "platform/linux/drives/directory_steps.h"
#include "platform/linux/drives/drive_kinds.h"
#include "platform/linux/drives/environment_settings.h"
#include "platform/linux/drives/host_paths.h"
#include "platform/linux/drives/image_drive.h"
#include "platform/linux/base/dos_errors.h"
#include "platform/linux/drives/read_errors.h"
#include "platform/linux/drives/met_images.h"
#include "platform/linux/drives/recorded_drive.h"
#include "platform/linux/drives/snapshot_cache.h"
#include "platform/linux/images/disk_image.h"
#include "platform/process.h"
#include "run/ascii.h"
#include "run/exit_codes.h"
#include "run/text_helpers.h"

namespace {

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
    if (KindOf(drive) != DriveKind::HostDirectory || !IsHostAncestorOrSelf(drive.Root, workingDir)) continue;
    if (best < 0 || drive.Root.size() > DriveTable.drives[static_cast<size_t>(best)].Root.size())
      best = static_cast<int>(k);
  }
  return best;
}

// Makes hostDir (inside the drive's host directory) the drive's current
// directory when every directory on the way is listed and the last can be
// entered; otherwise the drive stays at its root (false).
bool EnterHostDirectory(DriveRecord& drive, std::string_view hostDir) {
  std::string_view rest = hostDir.substr(drive.Root == "/" ? 1 : drive.Root.size());
  ResolvedDirectory at{&drive, drive.DosPath, drive.Path};
  while (!rest.empty()) {
    if (rest.front() == '/') {
      rest.remove_prefix(1);
      continue;
    }
    const size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view hostName = rest.substr(0, end);
    rest.remove_prefix(end);
    const auto snapshot = LookUpSnapshot(at, Freshness::IfUnchanged);
    const SnapshotEntry* entry = snapshot == nullptr ? nullptr : FindHostName(*snapshot, hostName);
    if (entry == nullptr || (entry->Attr & AttrDirectory) == 0 || !EnterName(at, entry->Name.view())) return false;
  }
  if (ServicesOf(KindAt(drive, at.path)).CanEnter(drive, at.path) != 0) return false;
  drive.DosPath = at.dosPath;
  drive.Path = at.path;
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The refusal of a partition the image does not hold.
std::string PartitionRefusal(const ImagePartition& partition) {
  const int count = DiskImagePartitionCount(partition.file);
  if (count == 0) return " is a file that holds no FAT disk image";
  return " names partition " + std::to_string(partition.number) + ", but the image holds FAT partitions 1 to " +
         std::to_string(count);
}

// The drive a pair names. Its kind is told here, from what the path names:
// a regular file holds a disk image (a file that holds none is refused, as a
// pair that cannot be read is); anything else is a directory of the host,
// left out with a warning when it cannot be entered.
std::optional<DriveRecord> DriveOfPair(const DrivePair& pair, std::string_view working, DriveStart& start) {
  DriveRecord drive;
  drive.Letter = pair.letter;
  drive.Root = HostRootOf(pair.path, working);
  drive.Path = drive.Root;
  drive.DosPath = RootOf(drive);
  const std::string written =
      "tx: TROVEX_DRIVES: \"" + std::string(1, pair.letter) + "=" + std::string(pair.path) + "\"";
  if (IsRegularFile(drive.Root)) {
    int error = 0;
    std::shared_ptr<DiskImage> image = OpenImageFile(drive.Root, 0, error);
    // A file that fails to be read is a failed read, said as one; the
    // letter is then a drive that does not exist.
    if (image == nullptr && error != 0 && IsReadFailure(error)) {
      ReportReadFailure(drive.DosPath, error);
      return std::nullopt;
    }
    if (image == nullptr) {
      start.refusal = written + " is a file that holds no disk image";
      return std::nullopt;
    }
    drive.Source = ImageSource{std::move(image), drive.Root};
    drive.Root.assign(1, '/');
    drive.Path = drive.Root;
    return drive;
  }
  if (const std::optional<ImagePartition> partition = PartitionNamed(drive.Root)) {
    int error = 0;
    std::shared_ptr<DiskImage> image =
        partition->number > 0 ? OpenImageFile(partition->file, partition->number, error) : nullptr;
    if (image == nullptr && error != 0 && IsReadFailure(error)) {
      ReportReadFailure(drive.DosPath, error);
      return std::nullopt;
    }
    if (image == nullptr) {
      start.refusal = written + PartitionRefusal(*partition);
      return std::nullopt;
    }
    drive.Source = ImageSource{std::move(image), partition->file, partition->number};
    drive.Root.assign(1, '/');
    drive.Path = drive.Root;
    return drive;
  }
  const int why = ServicesOf(KindOf(drive)).CanEnter(drive, drive.Root);
  // A root that fails to be read is a failed read, said as one; the drive
  // stays, and its walk meets the failure again or reads what it can.
  if (why != 0 && IsReadFailure(why)) {
    ReportReadFailure(drive.DosPath, why);
    return drive;
  }
  if (why != 0) {
    start.warnings.push_back(written + " cannot be entered; drive " + std::string(1, pair.letter) + " does not exist");
    return std::nullopt;
  }
  return drive;
}

}  // namespace

std::optional<ImagePartition> PartitionNamed(const std::string& path) {
  constexpr size_t MostDigits = 3;
  const size_t mark = path.rfind('#');
  if (mark == std::string::npos || mark + 1 == path.size() || path.size() - mark - 1 > MostDigits) return std::nullopt;
  int number = 0;
  for (size_t i = mark + 1; i < path.size(); ++i) {
    if (!IsDigit(path[i])) return std::nullopt;
    number = number * 10 + (path[i] - '0');
  }
  ImagePartition named{path.substr(0, mark), number};
  if (!IsRegularFile(named.file)) return std::nullopt;
  return named;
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
    start.refusal = "tx: TROVEX_DRIVES: \"" + std::string(*read.bad) + "\" " + BadPairText(read);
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
  DriveRecord& drive = DriveTable.drives[static_cast<size_t>(current)];
  // Never the root without a word: a search of the current directory
  // would be a search of the whole drive.
  if (!EnterHostDirectory(drive, working))
    start.warnings.push_back("tx: the working directory has no DOS path on drive " + std::string(1, drive.Letter) +
                             "; its current directory is " + drive.DosPath);
  for (const DriveRecord& kept : DriveTable.drives) KeepCurrentDirectory(kept);
  return start;
}

DriveStart StartCatalogDrives(const std::string& file, std::string_view workingDir) {
  ForgetSnapshots();
  StartImages();
  DriveTable = DriveTableRecord{};
  DriveTable.ready = true;
  DriveStart start;
  start.refusal = StartRecordedDrives(file, NormalisedPath(workingDir.empty() ? std::string_view("/") : workingDir));
  for (const DriveRecord& drive : DriveTable.drives) KeepCurrentDirectory(drive);
  return start;
}

void WriteErrorLine(std::string_view text) {
  std::string line(text);
  ControlBytesAsQuestionMarks(line);
  line += '\n';
  for (size_t done = 0; done < line.size();) {
    const ssize_t wrote = write(2, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

void StartDisks() { EnsureDrives(); }

void EnsureDrives() {
  if (DriveTable.ready) return;
  if (const std::string refused = RefusedSetting(); !refused.empty()) {
    WriteErrorLine(refused);
    StopProcess(ExitBadRequest);
  }
  const char* value = std::getenv("TROVEX_DRIVES");
  // As long as it is: a working directory deeper than the host's path
  // limit is still the start of the current drive.
  char* cwd = getcwd(nullptr, 0);
  const int cwdError = errno;
  // A catalog's drives take the place of the host's: TROVEX_DRIVES is not read.
  const char* catalog = std::getenv("TROVEX_CATALOG");
  const DriveStart start = catalog != nullptr
                               ? StartCatalogDrives(catalog, cwd == nullptr ? "/" : cwd)
                               : StartDrives(value == nullptr ? "C=/" : value, cwd == nullptr ? "/" : cwd);
  std::free(cwd);
  if (cwd == nullptr)
    WriteErrorLine(std::string("tx: the working directory cannot be told (") + std::strerror(cwdError) +
                   "); the current directory is the root of the first drive");
  for (const std::string& warning : start.warnings) WriteErrorLine(warning);
  if (start.refusal.empty()) return;
  WriteErrorLine(start.refusal);
  // No drive left because each failed to be read ends with that failure.
  StopProcess(FirstReadFailure() != 0 ? int{FirstReadFailure()} : int{ExitBadRequest});
}
