#include "app/summary.h"

#include "run/run_data.h"
#include "archive/listing_sink.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "walk/file_table.h"
#include "run/exit_codes.h"

void PrintSummary() {
  Listing.Summary();
  if (!ChangeDirectory(StartupDir.view())) FatalError(PathNotFound, "PrintSummary");
  CloseScreenChannel();
  ReleaseFileTable();
  InstallExitAction(PreviousExitAction);
}
