#include "app/summary.h"

#include "run/run_data.h"
#include "archive/listing_sink.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "walk/file_table.h"
#include "run/exit_codes.h"

void PrintSummary() {
  Listing.Summary();
  // The DOS program went back to its start directory here; the host's own
  // working directory never changes, so nothing is entered again and
  // nothing met there can change the summary or the exit code.
  CloseScreenChannel();
  ReleaseFileTable();
  InstallExitAction(PreviousExitAction);
}
