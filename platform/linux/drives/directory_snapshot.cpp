#include "platform/linux/drives/directory_snapshot.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/linux/base/dos_names.h"

namespace {

// Every snapshot alive, linked through the snapshots themselves (nothing to
// tear down at exit), for the handles they keep. Snapshots are made and
// dropped on the walk's thread only.
const DirectorySnapshot* FirstAlive = nullptr;

// The snapshots given back, ready to be filled again; their lists keep
// their memory up to a bound, so a large directory's is not kept. Never
// torn down: a snapshot may be given back at exit, after other statics.
constexpr size_t SnapshotsKept = 64;
constexpr size_t EntriesKept = 4096;
constexpr size_t NameBytesKept = size_t{64} * 1024;
std::vector<DirectorySnapshot*>& FreeSnapshots() {
  static auto* free = new std::vector<DirectorySnapshot*>();  // NOLINT(cppcoreguidelines-owning-memory): see above
  return *free;
}

void GiveBack(DirectorySnapshot* snapshot) {
  std::vector<DirectorySnapshot*>& free = FreeSnapshots();
  if (free.size() >= SnapshotsKept || KindOf(*snapshot) != DriveKind::HostDirectory) {
    delete snapshot;  // NOLINT(cppcoreguidelines-owning-memory): the deleter of ReusedSnapshot
    return;
  }
  if (const auto& host = std::get<HostDirectoryFacts>(snapshot->Facts); host.Handle >= 0) close(host.Handle);
  snapshot->Facts = HostDirectoryFacts{};
  snapshot->Volume = nullptr;
  snapshot->Path.clear();
  snapshot->DosPath.clear();
  snapshot->ReadOnlyVolume = false;
  snapshot->DriveRoot = false;
  snapshot->Entries.clear();
  if (snapshot->Entries.capacity() > EntriesKept) std::vector<SnapshotEntry>().swap(snapshot->Entries);
  if (snapshot->HostNamesRoom > NameBytesKept) {
    snapshot->HostNames.reset();
    snapshot->HostNamesRoom = 0;
  }
  snapshot->FirstNamed = 0;
  free.push_back(snapshot);
}

}  // namespace

std::shared_ptr<DirectorySnapshot> ReusedSnapshot() {
  std::vector<DirectorySnapshot*>& free = FreeSnapshots();
  DirectorySnapshot* snapshot = nullptr;
  if (free.empty()) {
    snapshot = new DirectorySnapshot();  // NOLINT(cppcoreguidelines-owning-memory): owned by the shared_ptr below
  } else {
    snapshot = free.back();
    free.pop_back();
  }
  return std::shared_ptr<DirectorySnapshot>(snapshot, GiveBack);
}

char* HostNameStore(DirectorySnapshot& snapshot, size_t size) {
  if (snapshot.HostNames == nullptr || snapshot.HostNamesRoom < size) {
    snapshot.HostNames = std::make_unique_for_overwrite<char[]>(size);
    snapshot.HostNamesRoom = size;
  }
  return snapshot.HostNames.get();
}

DirectorySnapshot::DirectorySnapshot() : NextAlive(FirstAlive) {
  if (FirstAlive != nullptr) FirstAlive->PreviousAlive = this;
  FirstAlive = this;
}

DirectorySnapshot::~DirectorySnapshot() {
  if (const auto* host = std::get_if<HostDirectoryFacts>(&Facts); host != nullptr && host->Handle >= 0) {
    close(host->Handle);
  }
  if (PreviousAlive != nullptr)
    PreviousAlive->NextAlive = NextAlive;
  else
    FirstAlive = NextAlive;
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
