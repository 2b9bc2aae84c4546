#pragma once
// An entry header as a catalog keeps it (platform/catalog.h), and back:
// what the selection, the layouts and the search of inner archives read.

#include "archive/archive_entry.h"
#include "platform/catalog.h"

RecordedEntry RecordOf(const ArchiveEntry& entry);
void LoadRecorded(const RecordedEntry& recorded, ArchiveEntry& entry);
