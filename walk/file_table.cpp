#include "walk/file_table.h"

#include <new>

#include "platform/process.h"
#include "run/exit_codes.h"

bool AllocateFileTable() {
  FileTable.entries = new (std::nothrow) FileEntry[FileTableRoom + 1];
  if (FileTable.entries == nullptr) return false;
  FileTable.room = FileTableRoom;
  return true;
}

void ReleaseFileTable() {
  delete[] FileTable.entries;
  FileTable.entries = nullptr;
  FileTable.room = 0;
}

void MakeRoomForOneMore() {
  if (FileCount < FileTable.room) return;
  const uint32_t room = FileTable.room * 2;
  auto* entries = new (std::nothrow) FileEntry[room + 1];
  if (entries == nullptr) FatalError(InsufficientMemory, "FileTable");
  for (uint32_t i = 1; i <= FileCount; ++i) entries[i] = FileTable.entries[i];
  delete[] FileTable.entries;
  FileTable.entries = entries;
  FileTable.room = room;
}
