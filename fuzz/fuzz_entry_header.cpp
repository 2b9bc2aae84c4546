// Every archive kind's reader on arbitrary bytes, one row of the table of
// kinds after the other: the first-entry lookup over the whole input as a
// file, then the header reader (or, for fewer than 26 bytes, the test of a
// short read, or below the kind's shortest header) on the first 200 bytes and on the 200 bytes at the first
// entry, each in a buffer of exactly 200 bytes (zero beyond what was read,
// as the scanner hands it over), so any read past the buffer trips
// AddressSanitizer. A kind given a row is fuzzed here with no change.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/archive_entry.h"
#include "archive/archive_kinds.h"
#include "fuzz_support.h"
#include "platform/disk.h"

namespace {

// The entries walked of a kind that reads its own bytes (7z's directory may
// name many more files than a fuzz input's size would suggest).
constexpr int MostOwnEntries = 100000;

void ReadHeaderAt(const ArchiveKind& kind, ArchiveWalk& walk, const uint8_t* bytes, int bytesRead, int64_t position) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[HeaderBufferSize]());
  std::memcpy(buffer.get(), bytes, static_cast<size_t>(bytesRead));
  if (bytesRead < kind.ShortestHeader) {
    if (kind.ShortReadEnds != nullptr) kind.ShortReadEnds(walk, buffer.get(), bytesRead);
    return;
  }
  ArchiveEntry entry;
  if (kind.ReadEntryHeader(walk, buffer.get(), bytesRead, position, entry) != HeaderResult::Entry) return;
  // Method and name are fixed-capacity texts; a count beyond either is a
  // write past the field.
  if (entry.Method.length() > 5 || entry.Name.length() > 255) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallExitAction(AbortAtStop);
  WriteDriveFile("HEADER.DAT", data, size);
  const OpenResult opened = OpenReadOnly("C:\\HEADER.DAT");
  if (opened.handle < 0) std::abort();
  for (const ArchiveKind* kind : ArchiveKinds()) {
    ArchiveWalk walk;
    walk.Handle = opened.handle;
    walk.Length = static_cast<int64_t>(size);
    SeekFile(walk.Handle, 0);
    const std::optional<int64_t> first = kind->FirstEntryPosition(walk);

    if (kind->ReadsOwnHeaders) {
      // A kind that reads its own bytes is walked through every entry it gives.
      ArchiveEntry entry;
      int64_t position = first.value_or(0);
      for (int k = 0; first && k < MostOwnEntries; ++k) {
        ResetEntry(entry);
        if (kind->ReadEntryHeader(walk, nullptr, MinimumHeaderBytes, position, entry) != HeaderResult::Entry) break;
        if (entry.Method.length() > 5 || entry.Name.length() > 255 || entry.Next <= position) std::abort();
        position = entry.Next;
      }
      continue;
    }
    ReadHeaderAt(*kind, walk, data, static_cast<int>(std::min<size_t>(size, HeaderBufferSize)), 0);
    if (first && *first >= 0 && static_cast<size_t>(*first) < size) {
      const size_t at = static_cast<size_t>(*first);
      ReadHeaderAt(*kind, walk, data + at, static_cast<int>(std::min<size_t>(size - at, HeaderBufferSize)), *first);
    }
  }
  CloseFile(opened.handle);
  return 0;
}
