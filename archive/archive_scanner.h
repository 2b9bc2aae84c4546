#pragma once
#include <cstdint>
#include <string_view>

// How the walk through one archive's headers ended. The listing does not
// depend on it; the tests of damaged archives ask it.
enum class WalkEnd {
  End,      // the kind's own end of its entries
  Damaged,  // bytes that are no header of the kind, a header cut short, a step
            // that does not lead forward into the file, or no first entry
  Enough,   // the first match was all the listing wanted (ArchiveNamesOnly)
  Unread,   // not opened, or a program without an archive behind its image
};

// Lists the matching entries of one archive without unpacking anything.
WalkEnd ScanArchive(std::string_view archivePath, int32_t fileSize);

// Whether ScanArchive shows the archive's size (on the progress line, under
// /a /f on a console); when it does not, the size it is given is not read.
bool ArchiveSizeShown();
