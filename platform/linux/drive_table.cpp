#include "platform/linux/drive_table.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "run/ascii.h"
#include "platform/linux/directory_snapshot.h"
#include "platform/linux/dos_paths.h"

namespace {

// "." and ".." and repeated slashes taken out, without asking the host.
std::string NormalisedPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    const size_t slash = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, slash - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

// The host directory of a drive: absolute, with links resolved when it
// exists, so that containment of the working directory can be told.
std::string HostRootOf(std::string_view dir, std::string_view workingDir) {
  std::string absolute = !dir.empty() && dir.front() == '/' ? std::string(dir) : JoinHostPath(workingDir, dir);
  char resolved[PATH_MAX];
  if (realpath(absolute.c_str(), resolved) != nullptr) return resolved;
  return NormalisedPath(absolute);
}

void AddDrive(char letter, std::string hostRoot) {
  for (DriveRecord& drive : DriveTable.drives) {
    if (drive.Letter == letter) {  // a later pair for the same letter wins
      drive.HostRoot = std::move(hostRoot);
      return;
    }
  }
  DriveRecord drive;
  drive.Letter = letter;
  drive.HostRoot = std::move(hostRoot);
  DriveTable.drives.push_back(std::move(drive));
}

void ParseDrivePairs(std::string_view value, std::string_view workingDir) {
  size_t i = 0;
  while (i <= value.size()) {
    const size_t end = std::min(value.find(';', i), value.size());
    const std::string_view pair = value.substr(i, end - i);
    i = end + 1;
    if (pair.size() < 3 || pair[1] != '=') continue;
    const char letter = UpperAscii(pair[0]);
    if (letter < 'A' || letter > 'Z') continue;
    AddDrive(letter, HostRootOf(pair.substr(2), workingDir));
  }
}

// The drive holding the working directory, the deepest when several do; the
// first drive of the table when none does.
int StartDrive(std::string_view workingDir) {
  int best = -1;
  for (size_t k = 0; k < DriveTable.drives.size(); ++k) {
    const std::string& root = DriveTable.drives[k].HostRoot;
    if (!IsHostAncestorOrSelf(root, workingDir)) continue;
    if (best < 0 || root.size() > DriveTable.drives[static_cast<size_t>(best)].HostRoot.size()) best = static_cast<int>(k);
  }
  return best;
}

}  // namespace

bool IsHostAncestorOrSelf(std::string_view ancestor, std::string_view path) {
  if (ancestor == "/") return !path.empty() && path.front() == '/';
  return path == ancestor ||
         (path.size() > ancestor.size() && path.substr(0, ancestor.size()) == ancestor && path[ancestor.size()] == '/');
}

std::string JoinHostPath(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

void InitDriveTable(std::string_view value, std::string_view workingDir) {
  ForgetSnapshots();
  DriveTable = DriveTableRecord{};
  DriveTable.ready = true;
  const std::string working = NormalisedPath(workingDir.empty() ? std::string_view("/") : workingDir);
  ParseDrivePairs(value, working);
  if (DriveTable.drives.empty()) AddDrive('C', "/");
  for (DriveRecord& drive : DriveTable.drives) {
    drive.DosPath = std::string(1, drive.Letter) + ":\\";
    drive.HostPath = drive.HostRoot;
  }
  const int start = StartDrive(working);
  DriveTable.current = start < 0 ? 0 : start;
  if (start >= 0) EnterHostDirectory(DriveTable.drives[static_cast<size_t>(start)], working);
}

void EnsureDriveTable() {
  if (DriveTable.ready) return;
  const char* value = std::getenv("TROVEX_DRIVES");
  char working[PATH_MAX];
  const char* cwd = getcwd(working, sizeof working);
  InitDriveTable(value == nullptr ? "" : value, cwd == nullptr ? "/" : cwd);
}

DriveRecord* DriveOf(char letter) {
  EnsureDriveTable();
  const char upper = UpperAscii(letter);
  for (DriveRecord& drive : DriveTable.drives)
    if (drive.Letter == upper) return &drive;
  return nullptr;
}

DriveRecord& CurrentDrive() {
  EnsureDriveTable();
  return DriveTable.drives[static_cast<size_t>(DriveTable.current)];
}
