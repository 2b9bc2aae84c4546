#pragma once
// The drives of the DOS view as plain data: letters bound to their sources,
// the current drive, and each drive's own current directory. Filled at the
// start of the DOS view (StartDrives in drive_start.h); nothing here asks the
// host.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// What a drive's directories and files come from. Each kind has one row of
// services in drive_kinds.h; see there how a kind is added.
enum class DriveKind : uint8_t {
  HostDirectory,  // a directory of the host and everything below it
  Image,          // a disk image in a regular file of the host
  Recorded,       // a drive as a catalog recorded it (TROVEX_CATALOG)
};

struct DiskImage;

// What a drive of each kind keeps of its source beyond its root.
struct HostDirectorySource {};  // the host directory at its root is all
struct ImageSource {
  // Its image (paths inside it name its directories by their DOS names:
  // "/", "/UTIL/OLD") and the host file that holds it.
  std::shared_ptr<DiskImage> Image;
  std::string File;
  int Partition = 0;  // the FAT partition of a hard-disk image named "FILE#N"; 0 for the whole file
};
// The catalog and what it recorded of the drive (recorded_drive.h); its
// paths name its directories by their DOS names, as an image's do.
struct RecordedDrive;
struct RecordedSource {
  std::shared_ptr<const RecordedDrive> Drive;
};
// One alternative per DriveKind, in its order.
using DriveSource = std::variant<HostDirectorySource, ImageSource, RecordedSource>;
static_assert(
    std::is_same_v<std::variant_alternative_t<static_cast<size_t>(DriveKind::HostDirectory), DriveSource>,
                   HostDirectorySource> &&
    std::is_same_v<std::variant_alternative_t<static_cast<size_t>(DriveKind::Image), DriveSource>, ImageSource> &&
    std::is_same_v<std::variant_alternative_t<static_cast<size_t>(DriveKind::Recorded), DriveSource>, RecordedSource>);

struct DriveRecord {
  char Letter = 'C';
  // Where the drive's root is on its source, and where its current
  // directory is: for a host directory absolute host paths ("/srv/bbs").
  // Either way in the form of platform/linux/drives/host_paths.h.
  std::string Root;
  std::string Path;
  std::string DosPath;  // current directory: "C:\" or "C:\UTIL\OLD"
  DriveSource Source;   // its kind, and what that kind keeps
};
inline DriveKind KindOf(const DriveRecord& drive) { return static_cast<DriveKind>(drive.Source.index()); }

struct DriveTableRecord {
  std::vector<DriveRecord> drives;  // in the order the table names them
  int current = 0;                  // index into drives
  bool ready = false;
};
inline DriveTableRecord DriveTable;

// A directory of a drive: its DOS path ("C:\" or "C:\UTIL\OLD") and where
// it is on the drive's source.
struct DirectoryPlace {
  DriveRecord* drive = nullptr;
  std::string dosPath;
  std::string path;
};
// A DOS path of a directory that is its drive's root ("C:\").
inline bool IsDriveRoot(std::string_view dosPath) { return dosPath.size() == 3; }

// One LETTER=PATH pair of a TROVEX_DRIVES value ("C=/;D=/srv/bbs"), the
// letter in capitals (either case is taken), the path as written.
struct DrivePair {
  char letter = 'C';
  std::string_view path;
};
// The pairs of a value, read strictly: every text between semicolons must
// be a letter, '=' and a path that is not empty, and no letter may come
// twice. Otherwise bad is the first pair that breaks the rule and pairs is
// empty; an empty value is one bad, empty pair.
struct DrivePairs {
  std::vector<DrivePair> pairs;
  std::optional<std::string_view> bad;
  bool repeated = false;  // bad names a letter already given
};
DrivePairs ParseDrivePairs(std::string_view value);
// What the bad pair of a value breaks, for its refusal: "is not
// LETTER=DIRECTORY", "gives drive C again".
std::string BadPairText(const DrivePairs& read);

// The drive of a letter (either case); nullptr when the table has none.
DriveRecord* DriveOf(char letter);
DriveRecord& CurrentDrive();
