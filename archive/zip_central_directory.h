#pragma once
// The central directory of a ZIP archive, read only for the sizes of an
// entry whose local header does not give them (a streamed entry, or a Zip64
// field beyond the bytes read), and for where the local headers lie when
// the walk meets bytes that are no header.

#include <cstdint>
#include <optional>
#include <string_view>

#include "archive/archive_kinds.h"
#include "run/packed_time.h"
#include "run/text.h"

// The sizes the central directory holds for the entry whose local header is
// at position (by its recorded offset) or, failing that, bears the name;
// where several do, the first from the header behind the one found last on,
// in the directory's order. Nothing when the archive has no directory that
// can be found, or it does not hold the entry. A directory in the order of
// the local headers is read header by header as the walk goes; one in any
// other order is indexed once.
std::optional<CentralSizes> CentralSizesFor(ArchiveWalk& walk, int64_t position, std::string_view name);

// The offset of the next local header the central directory records on
// this disk beyond position, in the directory's order, or nothing when the
// archive has no directory that can be found or it records no more. Each
// call goes on behind the record the last one gave, so a walk resumed again
// and again reads the directory once.
std::optional<int64_t> CentralLocalHeaderAfter(ArchiveWalk& walk, int64_t position);

// A split archive (zip -s, or a set spanned over floppies) keeps its central
// directory in its last part, named .ZIP; the other parts (.Z01, ...) hold
// entries whose local headers this part does not. Those are listed from
// their central-directory headers, once, behind the entries of this part.
struct CentralEntry {
  int64_t Next = 0;         // the directory's header behind this one
  bool OnThisDisk = false;  // its local header lies in this part: listed from there
  Text<255> Name;
  uint16_t Method = 0;
  uint16_t Flags = 0;
  PackedTime Time = 0;
  CentralSizes Sizes;
};
// The central-directory header at position, where the walk through this
// part's local headers has come to its directory; nothing where the archive
// is not split (its end record on disk 0) or position is no header of the
// directory.
std::optional<CentralEntry> SplitCentralEntryAt(ArchiveWalk& walk, int64_t position);
// Where the walk goes on in a split archive's last part once no local header
// lies beyond after: its directory's first header, when that lies beyond
// and the walk has not been among the directory's headers yet.
std::optional<int64_t> SplitDirectoryAfter(ArchiveWalk& walk, int64_t after);
