#pragma once
// The walk of one directory tree, depth first.

#include <cstdint>
#include <string_view>

#include "run/text.h"
#include "run/packed_time.h"

struct FileEntry {
  Text<12> Name;
  PackedTime Time = 0;
  int32_t Size = 0;
};

// The per-directory table of matching plain files, allocated once for the
// run with room for 2954 entries. A directory with more matches grows it,
// so every match is listed and counted.
constexpr uint32_t FileTableRoom = 2954;
struct FileTableRecord {
  FileEntry* entries = nullptr;  // entries[1] .. entries[FileCount]
  uint32_t room = 0;
};
inline FileTableRecord FileTable;
inline uint32_t FileCount = 0;

bool AllocateFileTable();
void ReleaseFileTable();

void ScanDirectory(std::string_view path);
// Lets the host read the walk's tree ahead of it (see platform/read_ahead.h).
void PrepareReadAhead();
