#include "walk/catalog_build.h"

#include <map>
#include <string>
#include <vector>

#include "archive/archive_kinds.h"
#include "archive/archive_scanner.h"
#include "archive/listing_sink.h"
#include "archive/nested_containers.h"
#include "platform/process.h"
#include "platform/catalog.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "run/dos_size.h"
#include "run/dot_names.h"
#include "run/exit_codes.h"
#include "run/run_data.h"
#include "walk/directory_scanner.h"

namespace {

// The archives walked in the tree at dosPath, by extension.
using ArchiveCounts = std::map<std::string, uint32_t>;

bool RecordTree(const std::string& dosPath, ArchiveCounts& above) {
  BeginRecordedItem();
  PollKeyboard();
  if (!ChangeDirectory(dosPath)) {
    RecordUnenteredDirectory(dosPath);
    return false;
  }
  const std::string directory = dosPath.back() == '\\' ? dosPath : dosPath + '\\';
  Listing.DirectoryEntered(directory);
  const std::vector<FoundEntry> entries = RecordCurrentDirectory();
  // Every file whose extension names a kind, programs too: an answer may
  // ask for any of them, and one that passes over the directory counts them.
  ArchiveCounts walked;
  for (const FoundEntry& entry : entries) {
    if ((entry.Attr & AttrDirectory) != 0) continue;
    const std::string_view extension = ExtensionOf(entry.Name.view());
    const bool zippedImage = extension == ZippedImageExtension && EnterNestedContainers();
    if (extension != SelfExtractorExtension && !zippedImage && !NamesArchiveKind(extension)) continue;
    ++walked[std::string(extension)];
    const std::string path = directory + std::string(entry.Name.view());
    // A refresh opens no archive that is the file it was.
    if (KeepUnchangedArchive(path)) continue;
    ArcType.assign(zippedImage ? ZippedImageArcType : extension);
    ScanArchive(path, DosSize(entry.Size));
  }
  Listing.DirectoryLeft();
  for (const FoundEntry& entry : entries)
    if ((entry.Attr & AttrDirectory) != 0 && !IsDotName(entry.Name.view()))
      RecordTree(directory + std::string(entry.Name.view()), walked);
  RecordTreeArchives(dosPath, {walked.begin(), walked.end()});
  for (const auto& [extension, count] : walked) above[extension] += count;
  return true;
}

// An image inside an archive, shown at its DOS path while its archive is
// walked: recorded as a tree of its own, the recording then back where it was.
bool RecordHeldImage(std::string_view dosPath) {
  const Text<255> current = CurrentDirectory();
  const RecordingPlace place = CurrentRecordingPlace();
  ArchiveCounts counts;
  const bool entered = RecordTree(std::string(dosPath), counts);
  ResumeRecordingAt(place);
  if (!ChangeDirectory(current.view())) FatalError(PathNotFound, "RecordHeldImage");
  return entered;
}

}  // namespace

void RecordDrives() {
  // The walks whole: no first match ends one, and programs are searched,
  // inner ones too.
  Settings.ArchiveNamesOnly = 0;
  Settings.HandleExe = 1;
  RecordArchiveWalks();
  WalkHeldImage = RecordHeldImage;
  for (const char letter : DriveLetters()) {
    ArchiveCounts drive;
    RecordTree(std::string(1, letter) + ":\\", drive);
    RecordDrive(letter);
  }
}
