#include "app/run_program.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "app/command_line.h"
#include "app/help_screen.h"
#include "run/run_data.h"
#include "app/summary.h"
#include "archive/nested_containers.h"
#include "platform/catalog.h"
#include "platform/code_page.h"
#include "list/listing.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "walk/directory_scanner.h"
#include "walk/file_table.h"
#include "run/exit_codes.h"

namespace {

// Every drive of the drive list, each from StartDir; or StartDir alone when
// it names its drive.
void WalkStartDirectories() {
  if (Settings.StartDir.contains(':')) {
    ScanDirectory(Settings.StartDir.view());
    return;
  }
  for (char letter : Settings.Drives.view()) {
    Depth = 0;
    Text<127> path;
    path.append(letter);
    path.append(':');
    path.append(Settings.StartDir.view());
    ScanDirectory(path.view());
  }
}

// The console line of a run that answers from catalogs, one for each:
// which, and how old its answers are.
void NameTheCatalogs() {
  for (const CatalogInUse& catalog : AnsweringFromCatalogs()) {
    constexpr int64_t Hour = 60;
    constexpr int64_t Day = 24 * Hour;
    const int64_t minutes = std::max<int64_t>(0, (std::time(nullptr) - catalog.Built) / 60);
    std::string age;
    if (minutes < 120) {
      age = std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    } else if (minutes < 2 * Day) {
      age = std::to_string(minutes / Hour) + " hours";
    } else {
      age = std::to_string(minutes / Day) + " days";
    }
    WriteLine(ResultChannel, "Answers from the catalog " + catalog.File + ", recorded " + age + " ago");
  }
}

}  // namespace

void RunProgram() {
  ClampStoredTexts();
  AnswerLinuxOptions();
  // Every run that reaches the DOS program starts its drives here, the help
  // screen's included: a drive table that cannot be used is refused alone
  // on standard error, before the banner.
  StartDisks();
  RefuseUnknownCodePage();
  StartConsole();
  Write(ResultChannel, Banner);
  EndLine(ResultChannel);
  NameTheCatalogs();
  Redirected = IsRedirected();
  ParseCommandLine();
  ChooseListing();
  EndLine(ResultChannel);
  BindResultToStandardOutput();
  OpenScreenChannel();
  if (!AllocateFileTable()) StopProcess(ExitHeapOverflow);
  RunTotals = RunTotalsRecord{};
  StartupDir = CurrentDirectory();
  PreviousExitAction = InstalledExitAction();
  InstallExitAction(PrintSummary);
  PrepareReadAhead();
  WalkHeldImage = ScanHeldImage;
  PrepareCatalogAnswer();
  WalkStartDirectories();
  StopProcess(ExitDone);
}
