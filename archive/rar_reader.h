#pragma once
// The two RAR readers: rar_reader.cpp reads the marker and the blocks of
// RAR 1.5 to 4.x and hands the RAR 5 blocks to rar5_reader.cpp.

#include <cstdint>

#include "archive/archive_kinds.h"
#include "run/text.h"

HeaderResult ReadRar5Header(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                            ArchiveEntry& entry);
bool Rar5ShortReadEnds(const ArchiveWalk& walk, const uint8_t* buffer, int bytesRead);
// The method column of both layouts, by compression level: "Store" (0),
// "Rar-1" (fastest) to "Rar-5" (best), "Rar-?" for any other.
Text<5> RarMethodText(int level);
