#pragma once
#include <cstdint>
#include <string_view>

#include "archive/listing_sink.h"

// Hands the matching entries of one archive to the listing without
// unpacking anything; fileSize is read only where Listing.ArchiveSizeShown.
WalkEnd ScanArchive(std::string_view archivePath, int32_t fileSize);

// From here on each archive's walk is recorded in the catalog being built
// (platform/catalog.h), the failed reads met in it with it.
void RecordArchiveWalks();
