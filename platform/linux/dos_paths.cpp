/*
 * Turns DOS paths into a drive, a DOS path and a path on the drive's source, which move together
 * in one ResolvedDirectory. Resolution first picks a place to start: the drive's current
 * directory, its root, or the root of a held image the path runs through. It then enters the
 * remaining components one at a time, and the first that cannot be entered ends it. FindNamedFile
 * resolves the part before the last name this way and looks that name up in the directory's
 * snapshot. EnsureDrives must run before the drive table is read.
 */
#include "platform/linux/dos_paths.h"

#include <algorithm>

#include "platform/linux/base/dos_names.h"
#include "platform/linux/drives/held_images.h"
#include "platform/linux/drives/host_paths.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string_view ParentDos(std::string_view dosPath) {
  const size_t slash = dosPath.rfind('\\');
  // The slash at index 2 belongs to the root and stays: "C:\UTIL" gives "C:\", while "C:\UTIL\OLD"
  // gives "C:\UTIL".
  return slash <= 2 ? dosPath.substr(0, 3) : dosPath.substr(0, slash);
}

// Where a path starting at the root begins to be resolved: at the drive's
// current directory when the path runs through it, so the walk's full paths
// need no lookups above the directory being scanned.
std::string_view StartOfAbsolute(ResolvedDirectory& at, std::string_view rest) {
  const DriveRecord& drive = *at.drive;
  at.dosPath = RootOf(drive);
  at.path = drive.Root;
  const std::string_view current = std::string_view(drive.DosPath).substr(3);  // below the root
  // The comparison is byte for byte, so a path spelled otherwise, in small letters say, is still
  // resolved, but from the root.
  if (current.empty() || rest.size() < current.size() || rest.substr(0, current.size()) != current) return rest;
  // The match must end at a component's end: with UTIL current, "UTIL2\X" starts at the root.
  if (rest.size() > current.size() && !IsSeparator(rest[current.size()])) return rest;
  at.dosPath = drive.DosPath;
  at.path = drive.Path;
  return rest.substr(current.size());
}

// A path that runs through an image held in a file begins at its root: the
// files on the way to it (the archive that holds it) are no directories.
std::string_view StartInHeldImage(ResolvedDirectory& at, std::string_view rest) {
  while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
  thread_local std::string full;
  full = at.dosPath;
  if (!IsDriveRoot(full) && !rest.empty()) full += '\\';
  full += rest;
  const std::optional<HeldImageRoot> held = HeldImageAbove(*at.drive, full);
  // An image root at or above the starting place leaves nothing to skip.
  if (!held || held->dosPath.size() <= at.dosPath.size()) return rest;
  // The separator joining the two paths is not part of rest, except that a root already ends in
  // it. For an image at "C:\A\B.ZIP", starting at "C:\" consumes 7 characters ("A\B.ZIP"),
  // starting at "C:\A" consumes 5 ("B.ZIP").
  const size_t consumed = held->dosPath.size() - at.dosPath.size() - (IsDriveRoot(at.dosPath) ? 0 : 1);
  at.dosPath = held->dosPath;
  at.path = held->path;
  rest.remove_prefix(std::min(consumed, rest.size()));
  if (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
  return rest;
}

}  // namespace

bool ResolveDirectoryInto(std::string_view dosPath, ResolvedDirectory& at, std::string* tooLong) {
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
    if (AnyHeldImage()) rest = StartInHeldImage(at, rest);
  } else {
    at.dosPath = at.drive->DosPath;
    at.path = at.drive->Path;
  }
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    // Empty components come from doubled separators, or from the one StartOfAbsolute leaves in
    // front of the rest.
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (IsDriveRoot(at.dosPath)) continue;
      at.dosPath.assign(ParentDos(at.dosPath));
      at.path.assign(ParentOf(at.path));  // a view of itself, which assign allows
      continue;
    }
    const Text<12> name = ShortComponent(component);
    if (name.empty() || !EnterName(at, name.view(), tooLong)) return false;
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
  // The separator stays with the directory, so "\X" is looked for in the root; an empty directory
  // would mean the current one.
  if (last < dosPath.size()) return {dosPath.substr(0, last + 1), dosPath.substr(last + 1)};
  if (dosPath.size() >= 2 && dosPath[1] == ':') return {dosPath.substr(0, 2), dosPath.substr(2)};
  return {std::string_view(), dosPath};
}

std::optional<NamedFile> FindNamedFile(std::string_view dosPath) {
  if (dosPath.empty() || dosPath.back() == '\\') return std::nullopt;
  const SplitPath split = SplitFilePath(dosPath);
  const std::optional<ResolvedDirectory> directory = ResolveDirectory(split.directory);
  const Text<12> name = ShortComponent(split.name);
  if (!directory || name.empty()) return std::nullopt;
  auto snapshot = LookUpSnapshot(*directory, Freshness::IfUnchanged);
  const SnapshotEntry* entry = snapshot == nullptr ? nullptr : FindDosName(*snapshot, name.view());
  if (entry == nullptr) return std::nullopt;
  // The entry points into the snapshot, which is handed over with it to keep it alive.
  return NamedFile{*directory, std::move(snapshot), entry};
}
