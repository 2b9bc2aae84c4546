/*
 * Sets the global Listing that the walk reports through, either to the JSON sink or to the console
 * layouts.
 */
#include "list/listing.h"

#include "archive/listing_sink.h"
#include "list/archive_layouts.h"
#include "list/directory_layouts.h"
#include "list/json_listing.h"
#include "list/summary_layout.h"
#include "run/run_data.h"

void ChooseListing() {
  if (JsonLines) {
    Listing = JsonListing();
    return;
  }
  // A slot not assigned below keeps its value from SilentListing.
  ListingSink sink = SilentListing;
  sink.DirectoryEntered = ShowDirectoryProgress;
  sink.DirectoryLeft = EndDirectoryProgress;
  sink.DirectoryInvalid = ShowInvalidDirectory;
  sink.DirectoryHeading = WriteDirectoryHeading;
  // The layout is picked by this call, now, as is the one for ArchiveMatch; later changes of the
  // settings do not reach it.
  sink.DirectoryFile = DirectoryFileLayout();
  sink.DirectoryEnd = EndDirectoryListing;
  sink.ArchiveProgress = ShowArchiveProgress;
  sink.ArchiveKindFound = ShowProgramKind;
  sink.ArchiveOpened = [](std::string_view kind, const ContainerChain&) { EndArchiveProgress(kind); };
  sink.ArchiveMatch = ArchiveMatchLayout();
  sink.ArchiveEnd = EndArchiveListing;
  sink.ArchiveDamaged = ShowDamagedArchive;
  sink.ContainerNotEntered = ShowContainerNotEntered;
  // Stored as a value, so Redirected must be settled before this runs.
  sink.ArchiveSizeShown = Settings.ArchiveNamesOnly && Settings.FullStatistics && !Redirected;
  sink.Summary = WriteSummary;
  Listing = sink;
}
