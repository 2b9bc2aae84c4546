#pragma once
// The DOS layouts' slots for archives (see archive/listing_sink.h).

#include <string_view>

#include "archive/listing_sink.h"

using ArchiveMatchSlot = void (*)(std::string_view archive, const ArchiveEntry& entry, uint32_t number);

void ShowArchiveProgress(std::string_view archivePath, int32_t fileSize);
void ShowProgramKind(std::string_view kind);
void EndArchiveProgress(std::string_view kind);
// The line of a match as the settings lay it out: table, wide names, bare
// names, or none (totals only, archive names only).
ArchiveMatchSlot ArchiveMatchLayout();
void EndArchiveListing(std::string_view archivePath, const ListingSums& sums, WalkEnd end);
void ShowDamagedArchive(std::string_view archivePath, ArchiveFault fault);
// The line of an archive inside an archive that is not searched, and why.
void ShowContainerNotEntered(const ContainerChain& container, std::string_view why);
