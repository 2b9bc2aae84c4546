#pragma once
// The table of the matching plain files of the directory being read: the
// scanner fills it, the listing writes it out.

#include <cstdint>

#include "archive/listing_sink.h"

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
// Room for one more entry; the table grows rather than dropping a match.
void MakeRoomForOneMore();
