#include "platform/linux/drives/directory_snapshot.h"

#include <unistd.h>

#include <algorithm>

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
  const auto first = snapshot.Entries.begin() + static_cast<std::ptrdiff_t>(snapshot.FirstNamed);
  const auto found = std::lower_bound(first, snapshot.Entries.end(), dosName,
                                      [](const SnapshotEntry& entry, std::string_view name) { return entry.Name.view() < name; });
  return found != snapshot.Entries.end() && found->Name.view() == dosName ? &*found : nullptr;
}

const SnapshotEntry* FindHostName(const DirectorySnapshot& snapshot, std::string_view hostName) {
  for (size_t k = snapshot.FirstNamed; k < snapshot.Entries.size(); ++k)
    if (snapshot.Entries[k].HostName == hostName) return &snapshot.Entries[k];
  return nullptr;
}
