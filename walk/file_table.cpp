#include "walk/file_table.h"

#include <cerrno>
#include <new>

#include "platform/process.h"
#include "run/exit_codes.h"

namespace {

// The table's own allocation failing is a result for its callers (the stop
// with 203 before the walk, the stop with 8 and its own location during it),
// not the stop the process's new handler makes of every other one.
FileEntry* NewEntries(uint32_t room) {
  const std::new_handler installed = std::set_new_handler(nullptr);
  auto* entries = new (std::nothrow) FileEntry[room + 1];
  std::set_new_handler(installed);
  return entries;
}

}  // namespace

bool AllocateFileTable() {
  FileTable.entries = NewEntries(FileTableRoom);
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
  auto* entries = NewEntries(room);
  if (entries == nullptr) FatalError(InsufficientMemory, "FileTable", ENOMEM);
  for (uint32_t i = 1; i <= FileCount; ++i) entries[i] = FileTable.entries[i];
  delete[] FileTable.entries;
  FileTable.entries = entries;
  FileTable.room = room;
}
