// tx-catalog: a catalog of the drives, for tx to answer from without
// reading them (TROVEX_CATALOG=FILE), also when their media are not there.
//
//   tx-catalog build FILE   walks every drive of TROVEX_DRIVES (with
//                           TROVEX_IMAGES, TROVEX_KINDS and TROVEX_NESTED as
//                           set) and records it in FILE, in place of what
//                           FILE held once the walk is whole
//   tx-catalog refresh FILE brings FILE up to date where it stands, reading
//                           only what changed: an archive that is the file
//                           it was is not opened; a drive whose source is
//                           not there keeps what was recorded of it
//   tx-catalog info FILE    the drives recorded, when each was read, how
//                           much each holds, the size of the file
//
// The walk of a build is the walk of tx: what it cannot read is recorded
// as tx says it (one console line), for every answer to say it again; it
// is no failure of the build. Exit codes: 0 done, 1 the catalog could not
// be written or read, 2 wrong usage; a build stopped by a break ends as tx
// does (255) and leaves the previous catalog as it was.

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "archive/listing_sink.h"
#include "list/archive_layouts.h"
#include "list/directory_layouts.h"
#include "platform/catalog.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "walk/catalog_build.h"

#ifndef TROVEX_VERSION
#error "TROVEX_VERSION, the project's version, is defined by the build"
#endif

namespace {

constexpr std::string_view Usage =
    "Usage: tx-catalog build FILE\n"
    "       tx-catalog refresh FILE\n"
    "       tx-catalog info FILE\n"
    "build records every drive of TROVEX_DRIVES in FILE (SQLite), for tx to answer\n"
    "from with TROVEX_CATALOG=FILE; refresh brings FILE up to date, reading only\n"
    "what changed; info tells what FILE holds.\n";

void Put(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

std::string LocalTimeText(int64_t unixSeconds) {
  const auto seconds = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  char text[32] = "";
  if (localtime_r(&seconds, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

ExitAction BeforeBuild = nullptr;
void AbandonBuild() {
  AbandonRecording();
  InstallExitAction(BeforeBuild);
}

// A build, or with refresh a refresh: the drives walked and recorded.
int Record(const std::string& file, bool refresh) {
  StartProcess();
  std::string error;
  bool busy = false;
  if (refresh ? !StartRefreshing(file, error, busy) : (StartDisks(), !StartRecording(file, error))) {
    Put(stderr,
        busy ? "tx-catalog: " + file + " is being refreshed by another run; it is left to that one\n"
             : "tx-catalog: " + file + (refresh ? " cannot be refreshed (" : " cannot be written (") + error + ")\n");
    return 1;
  }
  // Whatever stops the build (a break, a fatal error) leaves the previous
  // catalog: the file being written goes.
  BeforeBuild = InstalledExitAction();
  InstallExitAction(AbandonBuild);
  StartConsole();
  BindResultToStandardOutput();
  OpenScreenChannel();
  ListingSink progress = SilentListing;
  progress.DirectoryEntered = ShowDirectoryProgress;
  progress.DirectoryLeft = EndDirectoryProgress;
  progress.ArchiveProgress = ShowArchiveProgress;
  progress.ArchiveOpened = [](std::string_view kind, const ContainerChain&) { EndArchiveProgress(kind); };
  Listing = progress;
  if (!refresh) {
    RecordSetting("kinds", DosKindsOnly() ? "dos" : "all");
    RecordSetting("nested", EnterNestedContainers() ? "enter" : "");
  }
  RecordDrives();
  CarriageReturn(ScreenChannel);
  ClearToEndOfLine();
  FlushChannels();
  InstallExitAction(BeforeBuild);
  if (!FinishRecording(error)) {
    Put(stderr, "tx-catalog: " + file + " cannot be written (" + error + "); the previous catalog stays\n");
    RestoreConsole();
    return 1;
  }
  RestoreConsole();
  return 0;
}

int Info(const std::string& file) {
  std::string error;
  const std::optional<CatalogSummary> summary = SummaryOfCatalog(file, error);
  if (!summary) {
    Put(stderr, "tx-catalog: " + file + " cannot be read as a catalog (" + error + ")\n");
    return 1;
  }
  std::error_code sizeError;
  const std::uintmax_t bytes = std::filesystem::file_size(file, sizeError);
  std::string text = "Catalog " + file + ", built " + LocalTimeText(summary->Built) + ", " +
                     std::to_string(sizeError ? 0 : bytes) + " bytes\n";
  for (const auto& [key, value] : summary->Settings) text.append("  ").append(key).append("=").append(value) += '\n';
  char line[512];
  std::snprintf(line, sizeof line, "%-6s%-10s%-21s%10s%12s%10s%12s  %s\n", "Drive", "Kind", "Read", "Dirs", "Files",
                "Archives", "Entries", "Source");
  text += line;
  RecordedDriveSummary total;
  for (const RecordedDriveSummary& drive : summary->Drives) {
    std::snprintf(line, sizeof line, "%c:    %-10s%-21s%10lld%12lld%10lld%12lld  %s\n", drive.Letter,
                  drive.Kind.c_str(), LocalTimeText(drive.ReadAt).c_str(), static_cast<long long>(drive.Dirs),
                  static_cast<long long>(drive.Files), static_cast<long long>(drive.Archives),
                  static_cast<long long>(drive.Entries), drive.Source.c_str());
    text += line;
    total.Dirs += drive.Dirs;
    total.Files += drive.Files;
    total.Archives += drive.Archives;
    total.Entries += drive.Entries;
  }
  std::snprintf(line, sizeof line, "%-37s%10lld%12lld%10lld%12lld\n", "Total", static_cast<long long>(total.Dirs),
                static_cast<long long>(total.Files), static_cast<long long>(total.Archives),
                static_cast<long long>(total.Entries));
  text += line;
  Put(stdout, text);
  if (std::fflush(stdout) != 0) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "--help") {
    Put(stdout, Usage);
    return 0;
  }
  if (command == "--version") {
    Put(stdout, "tx-catalog (Trovex) " TROVEX_VERSION "\n");
    return 0;
  }
  if (argc != 3 || (command != "build" && command != "refresh" && command != "info")) {
    Put(stderr, Usage);
    return 2;
  }
  return command == "info" ? Info(argv[2]) : Record(argv[2], command == "refresh");
}
