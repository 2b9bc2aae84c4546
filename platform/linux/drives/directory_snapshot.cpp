#include "platform/linux/drives/directory_snapshot.h"

#include <unistd.h>

#include <algorithm>

#include "platform/linux/base/dos_names.h"

namespace {

// Every snapshot alive, linked through the snapshots themselves (nothing to
// tear down at exit), for the handles they keep. Snapshots are made and
// dropped on the walk's thread only.
const DirectorySnapshot* FirstAlive = nullptr;

}  // namespace

DirectorySnapshot::DirectorySnapshot() : NextAlive(FirstAlive) {
  if (FirstAlive != nullptr) FirstAlive->PreviousAlive = this;
  FirstAlive = this;
}

DirectorySnapshot::~DirectorySnapshot() {
  if (const auto* host = std::get_if<HostDirectoryFacts>(&Facts); host != nullptr && host->Handle >= 0) {
    close(host->Handle);
  }
  if (PreviousAlive != nullptr) PreviousAlive->NextAlive = NextAlive;
  else FirstAlive = NextAlive;
  if (NextAlive != nullptr) NextAlive->PreviousAlive = PreviousAlive;
}

bool ReleaseDirectoryHandles() {
  bool released = false;
  for (const DirectorySnapshot* snapshot = FirstAlive; snapshot != nullptr; snapshot = snapshot->NextAlive) {
    const auto* host = std::get_if<HostDirectoryFacts>(&snapshot->Facts);
    if (host == nullptr || host->Handle < 0) continue;
    close(host->Handle);
    host->Handle = -1;
    released = true;
  }
  return released;
}

const SnapshotEntry* FindDosName(const DirectorySnapshot& snapshot, std::string_view dosName) {
  return FindNamed(snapshot.Entries, snapshot.FirstNamed, dosName);
}

const SnapshotEntry* FindHostName(const DirectorySnapshot& snapshot, std::string_view hostName) {
  for (size_t k = snapshot.FirstNamed; k < snapshot.Entries.size(); ++k)
    if (snapshot.Entries[k].HostName == hostName) return &snapshot.Entries[k];
  return nullptr;
}
