#pragma once
#include <cstdint>
#include <string_view>
// Lists the matching entries of one archive without unpacking anything.
void ScanArchive(std::string_view archivePath, int32_t fileSize);

// Whether ScanArchive shows the archive's size (on the progress line, under
// /a /f on a console); when it does not, the size it is given is not read.
bool ArchiveSizeShown();
