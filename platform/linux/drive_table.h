#pragma once
// The drives of the DOS view: letters bound to host directories, the current
// drive, and each drive's own current directory.

#include <string>
#include <string_view>
#include <vector>

struct DriveRecord {
  char Letter = 'C';
  std::string HostRoot;  // absolute host directory, no final slash but for "/"
  std::string DosPath;   // current directory: "C:\" or "C:\UTIL\OLD"
  std::string HostPath;  // the host directory of DosPath
};

struct DriveTableRecord {
  std::vector<DriveRecord> drives;  // in the order the table names them
  int current = 0;                  // index into drives
  bool ready = false;
};
inline DriveTableRecord DriveTable;

// Builds the table from a TROVEX_DRIVES value ("C=/;D=/srv/bbs"; relative
// host directories are taken from workingDir) and makes current the drive
// that holds workingDir, at that directory. An empty or unusable value gives
// drive C at the host root. Forgets every cached directory.
void InitDriveTable(std::string_view value, std::string_view workingDir);
// The table from the environment and the working directory, on first use.
void EnsureDriveTable();

// The drive of a letter (either case); nullptr when the table has none.
DriveRecord* DriveOf(char letter);
DriveRecord& CurrentDrive();

// The host directory ancestor is path itself or one of its ancestors.
bool IsHostAncestorOrSelf(std::string_view ancestor, std::string_view path);
// "/srv/bbs" + "FILES" -> "/srv/bbs/FILES"; "/" + "etc" -> "/etc".
std::string JoinHostPath(std::string_view directory, std::string_view name);
