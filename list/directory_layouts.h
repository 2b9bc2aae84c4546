#pragma once
// The DOS layouts' slots for directories (see archive/listing_sink.h).

#include <string_view>

#include "archive/listing_sink.h"

using DirectoryFileSlot = void (*)(std::string_view directory, const FileEntry& file);

void ShowDirectoryProgress(std::string_view directory);
void EndDirectoryProgress();
void ShowInvalidDirectory(std::string_view path);
void WriteDirectoryHeading(std::string_view directory);
// The line of a file as the settings lay it out: full path, none (totals
// only), beautiful, wide names or table.
DirectoryFileSlot DirectoryFileLayout();
void EndDirectoryListing(std::string_view directory, const ListingSums& sums);
