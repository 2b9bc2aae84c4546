// Find first / find next: a snapshot of the directory, filtered by the DOS
// pattern and the attribute set.
#include <algorithm>
#include <cstring>

#include "platform/disk.h"
#include "platform/linux/base/dos_names.h"
#include "platform/linux/dos_paths.h"
#include "platform/linux/drives/drive_kinds.h"
#include "platform/linux/drives/snapshot_cache.h"

namespace {

// Hidden, system and directory entries are found only when the set asks for
// each of their bits; every other entry always is.
constexpr uint8_t SpecialBits = AttrHidden | AttrSystem | AttrDirectory;

bool AttributesMatch(uint8_t entryAttr, uint8_t requested) { return (entryAttr & SpecialBits & ~requested) == 0; }

void CopyEntry(const SnapshotEntry& entry, FoundEntry& found) {
  found.Name = entry.Name;
  found.Attr = entry.Attr;
  found.Time = entry.Time;
  found.Size = entry.Size;
}

}  // namespace

bool FindFirst(std::string_view pattern, uint8_t attributes, Enumeration& state, FoundEntry& found, Details details) {
  state = Enumeration{};
  const SplitPath split = SplitFilePath(pattern);
  std::optional<ResolvedDirectory> resolved;
  const ResolvedDirectory* directory = nullptr;
  if (split.directory.empty()) {
    directory = &CurrentPlace();
  } else if ((resolved = ResolveDirectory(split.directory))) {
    directory = &*resolved;
  }
  // DOS refuses a name with a second dot ("A.B.C", "*.*.*", "A..B"): such a
  // pattern finds nothing. A set of only the volume-label bit asks for the
  // label, which no drive has.
  const std::optional<PatternFields> fields = ParsePattern(split.name);
  if (directory == nullptr || !fields || attributes == AttrVolume) {
    ForgetEnteredSnapshot();
    return false;
  }
  // The listing the change of directory just before has read, else a fresh one.
  state.snapshot = TakeEntered(*directory);
  if (state.snapshot == nullptr) state.snapshot = LookUpSnapshot(*directory, Freshness::Fresh);
  if (state.snapshot == nullptr) return false;
  std::copy(fields->field, fields->field + 11, state.pattern);
  // "*.*" and the like match every name: no need to split each one.
  state.everyName = std::memcmp(fields->field, "???????????", sizeof fields->field) == 0;
  state.attributes = attributes;
  state.detailsOnRequest = details == Details::OnRequest;
  return FindNext(state, found);
}

bool FindNext(Enumeration& state, FoundEntry& found) {
  if (state.snapshot == nullptr) return false;
  PatternFields fields;
  std::memcpy(fields.field, state.pattern, sizeof fields.field);
  const bool everyName = state.everyName;
  const std::vector<SnapshotEntry>& entries = state.snapshot->Entries;
  while (state.nextIndex < entries.size()) {
    const SnapshotEntry& entry = entries[state.nextIndex++];
    if (!AttributesMatch(entry.Attr, state.attributes) || (!everyName && !MatchesPattern(fields, entry.Name.view())))
      continue;
    // An entry whose status cannot be read (reported) is passed over.
    if (!state.detailsOnRequest && !FillEntryDetails(*state.snapshot, entry)) continue;
    CopyEntry(entry, found);
    return true;
  }
  state.snapshot.reset();  // the end: the directory's memory goes back at once
  return false;
}

bool EntryDetails(const Enumeration& state, FoundEntry& found) {
  if (state.snapshot == nullptr || state.nextIndex == 0) return true;
  const SnapshotEntry& entry = state.snapshot->Entries[state.nextIndex - 1];
  if (!FillEntryDetails(*state.snapshot, entry)) return false;
  CopyEntry(entry, found);
  return true;
}
