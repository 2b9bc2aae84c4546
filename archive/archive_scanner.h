#pragma once
#include <cstdint>
#include <string_view>
// Lists the matching entries of one archive without unpacking anything.
void ScanArchive(std::string_view archivePath, int32_t fileSize);
