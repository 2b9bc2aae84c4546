/*
 * Passes the matches held in FileTable to the listing one by one, adding up their sizes on the
 * way, then hands over the sums.
 */
#include "walk/directory_listing.h"

#include "archive/listing_sink.h"
#include "run/run_data.h"
#include "platform/allocation.h"
#include "platform/console.h"
#include "walk/file_table.h"
#include "run/dos_size.h"

void ListDirectory() {
  const std::string_view directory = CurrentDir.view();
  if (FileCount > 0) Listing.DirectoryHeading(directory);
  ListingSums sums;
  for (uint32_t i = 1; i <= FileCount; ++i) {
    const FileEntry& entry = FileTable.entries[i];
    ++sums.Count;
    sums.Unpacked += DosSize(entry.Size);
    AddSize(sums.Alloc, RoundToCluster(entry.Size, Settings.ClusterSize));
    PollKeyboard();
    Listing.DirectoryFile(directory, entry);
  }
  // Runs even when nothing matched, so the listing can get an end with no heading before it.
  Listing.DirectoryEnd(directory, sums);
}
