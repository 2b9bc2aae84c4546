#pragma once
// What a ZIP walk keeps of its own (its slot of ArchiveWalk): where the
// central directory lies, once a reader needed it (the sizes of an entry
// whose local header leaves them 0, the headers' places past damage).

#include <cstdint>
#include <string>
#include <vector>

struct CentralSizes {
  int64_t Packed = 0;
  int64_t Unpacked = 0;
};

// One central-directory header as the index keeps it: where it lies (which
// orders the directory), the header behind it, and what it records.
struct CentralIndexEntry {
  int64_t LocalOffset = 0;  // as recorded
  int64_t At = 0;
  int64_t Next = 0;
  CentralSizes Sizes;
};
struct CentralNameEntry {
  std::string Name;
  int64_t At = 0;
  int64_t Next = 0;
  CentralSizes Sizes;
};

// The whole directory by the offsets of the local headers and by name,
// read once, at the first entry whose sizes are not in the header at the
// cursor (a directory in another order than the local headers), so a walk
// reads the directory once in any order.
struct CentralIndex {
  bool Made = false;
  std::vector<CentralIndexEntry> ByOffset;  // by LocalOffset, then At
  std::vector<CentralNameEntry> ByName;     // by Name, then At
};

struct ZipCentralDirectory {
  bool Looked = false;
  bool Found = false;
  int64_t Start = 0;             // first central-directory header
  int64_t End = 0;               // the end of the directory's headers (the end record, or the Zip64 one)
  int64_t Shift = 0;             // how far the directory lies behind its recorded offset
  int64_t Cursor = 0;            // where the next search begins
  uint16_t Disk = 0;             // the number of the disk the end record is on
  int64_t ResumeCursor = -1;     // the header a walk resumed from last; -1 before any
  bool DirectoryWalked = false;  // a split archive's walk came to its directory's headers
  CentralIndex Index;
};
