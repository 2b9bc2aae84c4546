#include "list/listing.h"

#include "archive/listing_sink.h"
#include "list/archive_layouts.h"
#include "run/run_data.h"

void ChooseListing() {
  ListingSink sink = SilentListing;
  sink.ArchiveProgress = ShowArchiveProgress;
  sink.ArchiveKindFound = ShowProgramKind;
  sink.ArchiveOpened = EndArchiveProgress;
  sink.ArchiveMatch = ArchiveMatchLayout();
  sink.ArchiveEnd = EndArchiveListing;
  sink.ArchiveDamaged = ShowDamagedArchive;
  sink.ArchiveSizeShown = Settings.ArchiveNamesOnly && Settings.FullStatistics && !Redirected;
  Listing = sink;
}
