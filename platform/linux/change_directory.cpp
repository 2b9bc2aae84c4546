// The current drive, and the current directory of each drive.
#include "platform/disk.h"
#include "platform/linux/directory_snapshot.h"
#include "platform/linux/dos_paths.h"
#include "platform/linux/drive_table.h"
#include "platform/linux/pseudo_filesystems.h"
#include "platform/linux/read_ahead.h"

namespace {

// A directory can be entered when it can be read and holds files of a disk.
// A way back up (".." or another directory the current one lies in) was
// passed on the way in, so it is not asked again.
bool CanEnter(const ResolvedDirectory& target) {
  const std::string& current = target.drive->HostPath;
  if (target.hostPath != current && IsHostAncestorOrSelf(target.hostPath, current) &&
      IsHostAncestorOrSelf(target.drive->HostRoot, target.hostPath))
    return true;
  // Read now for the find first that follows; a directory that cannot be
  // read (no descriptor left) may still be entered.
  return EnterSnapshot(target.hostPath, IsDriveRoot(target.dosPath)) != nullptr ||
         CanEnterHostDirectory(target.hostPath.c_str());
}

void MakeCurrent(const DriveRecord* drive) {
  for (size_t k = 0; k < DriveTable.drives.size(); ++k)
    if (&DriveTable.drives[k] == drive) DriveTable.current = static_cast<int>(k);
}

}  // namespace

Text<255> CurrentDirectory() { return Text<255>(CurrentDrive().DosPath); }

bool ChangeDirectory(std::string_view dosPath) {
  EnsureDriveTable();
  ForgetEnteredSnapshot();
  if (dosPath.empty()) return false;
  if (dosPath.size() == 2 && dosPath[1] == ':') {
    const DriveRecord* drive = DriveOf(dosPath[0]);
    if (drive == nullptr) return false;
    MakeCurrent(drive);
    return true;
  }
  const std::optional<ResolvedDirectory> target = ResolveDirectory(dosPath);
  if (!target || !CanEnter(*target)) return false;
  target->drive->DosPath = target->dosPath;
  target->drive->HostPath = target->hostPath;
  MakeCurrent(target->drive);
  NoteDirectoryEntered(target->hostPath);
  return true;
}
