#pragma once
// The central directory of a ZIP archive, read only for the sizes of an
// entry whose local header does not give them (a streamed entry, or a Zip64
// field beyond the bytes read), and for where the local headers lie when
// the walk meets bytes that are no header.

#include <cstdint>
#include <optional>
#include <string_view>

#include "archive/archive_kinds.h"

struct CentralSizes {
  int64_t Packed = 0;
  int64_t Unpacked = 0;
};

// The sizes the central directory holds for the entry whose local header is
// at position (by its recorded offset) or, failing that, bears the name.
// Nothing when the archive has no directory that can be found, or it does
// not hold the entry.
std::optional<CentralSizes> CentralSizesFor(ArchiveWalk& walk, int64_t position, std::string_view name);

// The offset of the next local header the central directory records on
// this disk beyond position, in the directory's order, or nothing when the
// archive has no directory that can be found or it records no more. Each
// call goes on behind the record the last one gave, so a walk resumed again
// and again reads the directory once.
std::optional<int64_t> CentralLocalHeaderAfter(ArchiveWalk& walk, int64_t position);
