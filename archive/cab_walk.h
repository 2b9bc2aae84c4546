#pragma once
// What a cabinet's walk keeps of its own (its slot of ArchiveWalk): where
// its header and folder records are, the files still to come, and the
// folder whose method and packed size the files take (archive/cab_reader.cpp).

#include <cstdint>

#include "run/text.h"

struct CabinetWalk {
  int64_t Start = 0;       // the cabinet header, where its offsets count from
  int64_t End = 0;         // behind the cabinet's stated size
  int64_t Folders = 0;     // the first folder record
  int FolderSize = 8;      // one folder record with its reserve
  int DataHeaderSize = 8;  // one data block's header with its reserve
  uint16_t FolderCount = 0;
  uint16_t FilesLeft = 0;
  int CachedFolder = -1;  // the folder whose method, packed size and blocks follow
  Text<5> Method;
  uint64_t FolderPacked = 0;
  bool FolderStored = false;
  int64_t FolderStart = 0;  // its first data block
  uint16_t FolderBlocks = 0;
  int HighestFolderGiven = -1;  // the last folder whose packed size a file carried
};
