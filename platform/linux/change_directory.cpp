// The current drive, and the current directory of each drive.
#include <cerrno>

#include "platform/disk.h"
#include "platform/linux/dos_paths.h"
#include "platform/linux/drives/drive_kinds.h"
#include "platform/linux/drives/drive_table.h"
#include "platform/linux/drives/host_paths.h"
#include "platform/linux/drives/read_errors.h"
#include "platform/linux/drives/snapshot_cache.h"

namespace {

// A directory can be entered when it can be read and holds files of a disk.
// A way back up (".." or another directory the current one lies in) was
// passed on the way in, so it is not asked again. One the user may not
// enter, or that is no longer the directory listed (a link put in its
// place), is said on the console as the walk passes it over.
bool CanEnter(const ResolvedDirectory& target) {
  const DriveRecord& drive = *target.drive;
  if (target.path != drive.Path && IsHostAncestorOrSelf(target.path, drive.Path) &&
      IsHostAncestorOrSelf(drive.Root, target.path))
    return true;
  // Read now for the find first that follows; a directory that cannot be
  // read (no descriptor left) may still be entered.
  const DriveServices& services = ServicesOf(KindAt(drive, target.path));
  std::shared_ptr<const DirectorySnapshot> snapshot = LookUpSnapshot(target, Freshness::Fresh);
  if (snapshot != nullptr && services.MayEnter(*snapshot)) {
    HandOverEntered(std::move(snapshot));
    return true;
  }
  const int why = services.CanEnter(drive, target.path);
  if (why == EACCES || why == EPERM) ReportNotSearched(NotSearched::AccessDenied, target.dosPath);
  if (why == ELOOP || why == ENOTDIR) ReportNotSearched(NotSearched::Replaced, target.dosPath);
  return why == 0;
}

void MakeCurrent(const DriveRecord* drive) {
  for (size_t k = 0; k < DriveTable.drives.size(); ++k)
    if (&DriveTable.drives[k] == drive) DriveTable.current = static_cast<int>(k);
}

}  // namespace

Text<255> CurrentDirectory() {
  EnsureDrives();
  return Text<255>(CurrentDrive().DosPath);
}

bool ChangeDirectory(std::string_view dosPath) {
  EnsureDrives();
  ForgetEnteredSnapshot();
  if (dosPath.empty()) return false;
  if (dosPath.size() == 2 && dosPath[1] == ':') {
    const DriveRecord* drive = DriveOf(dosPath[0]);
    if (drive == nullptr) return false;
    MakeCurrent(drive);
    return true;
  }
  // The walk changes directory twice per directory: the place's memory and
  // the drive's serve one change after another.
  thread_local ResolvedDirectory target;
  thread_local std::string tooLong;
  tooLong.clear();
  if (!ResolveDirectoryInto(dosPath, target, &tooLong)) {
    if (!tooLong.empty()) ReportNotSearched(NotSearched::PathTooLong, tooLong);
    return false;
  }
  if (!CanEnter(target)) return false;
  DriveRecord& drive = *target.drive;
  drive.DosPath = target.dosPath;
  drive.Path = target.path;
  MakeCurrent(&drive);
  KeepCurrentDirectory(drive);
  ServicesOf(KindAt(drive, drive.Path)).Entered(drive, drive.Path);
  return true;
}
