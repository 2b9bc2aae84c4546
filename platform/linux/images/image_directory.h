#pragma once
// What every kind of disk image is read into. A file or a directory of the
// image is a list of runs, byte ranges of the image's data in file order.
// Directories are read whole into entries in the order of their DOS names,
// "." and ".." first but in the root.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "run/packed_time.h"
#include "run/text.h"

struct ImageRun {
  uint64_t offset = 0;  // FAT: in the image file; ISO: sector times 2048
  uint64_t length = 0;
};

struct ImageEntry {
  Text<12> Name;             // as DOS showed it
  uint8_t Attr = 0;          // FAT: as stored; ISO: 0x01 or 0x10, 0x02 when hidden
  PackedTime Time = 0;       // packed DOS date and time as recorded
  uint64_t ByteSize = 0;     // the size as recorded (ISO: the sum of the extents)
  uint32_t Start = 0;        // FAT: first cluster; ISO: index of the first extent in the directory's Extents
  uint32_t ExtentCount = 0;  // ISO: how many extents follow from Start
};

struct ImageDirectory {
  std::vector<ImageEntry> Entries;  // "." and ".." first but in the root, then by DOS name
  std::vector<ImageRun> Extents;    // ISO: the extents of its entries
  size_t FirstNamed = 0;            // index of the first entry after "." and ".."
};
