#pragma once
// The central directory of a ZIP archive, read only for the sizes of an
// entry whose local header does not give them (a streamed entry, or a Zip64
// field beyond the bytes read).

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
