#pragma once
// The start of the drives: the drive table made from TROVEX_DRIVES, each
// pair's source told apart (a host directory or a disk image), and the
// working directory entered on the drive that holds it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the start of the drives has to say on standard error: a warning
// for each drive left out, and the refusal of a value that cannot be used.
struct DriveStart {
  std::vector<std::string> warnings;
  std::string refusal;  // empty when the table was made
};
// Makes the drive table from a TROVEX_DRIVES value ("C=/;D=/srv/bbs";
// relative host directories are taken from workingDir, see
// ParseDrivePairs) and makes current the drive that holds workingDir, at
// that directory, else the first drive. A drive whose source cannot be
// entered is left out of the table: a drive that does not exist. A value
// that cannot be read, or that leaves no drive, is refused. Forgets every
// cached directory.
DriveStart StartDrives(std::string_view value, std::string_view workingDir);
// Makes the drive table from the drives the catalog in file recorded
// (TROVEX_CATALOG), the drive whose recorded host directory holds
// workingDir current at that directory; a file that is no catalog is refused.
DriveStart StartCatalogDrives(const std::string& file, std::string_view workingDir);
// The drives from the environment (without TROVEX_DRIVES, drive C at the
// host root) and the working directory, on first use: the warnings go to
// standard error, and a refusal stops the process with exit code 1.
void EnsureDrives();

// A partition of a hard-disk image named by its number behind the file:
// "disk.img#2". None for a path whose own name ends so, or whose file is no
// regular file: that path is itself, as it is.
struct ImagePartition {
  std::string file;
  int number = 0;
};
std::optional<ImagePartition> PartitionNamed(const std::string& path);

// One line on standard error, past every buffer. A control byte of the
// text goes as '?', so no value it echoes commands the terminal.
void WriteErrorLine(std::string_view text);
