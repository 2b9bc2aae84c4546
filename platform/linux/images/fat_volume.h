#pragma once
// The FAT12/16/32 volume of a floppy or hard-disk image: boot sector and
// BIOS parameter block, the file allocation table, and directory entries
// exactly as DOS saw them.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/images/image_directory.h"
#include "platform/linux/images/image_reader.h"

struct FatVolume {
  uint64_t base = 0;  // the boot sector in the image file
  uint32_t bytesPerSector = 0;
  uint32_t clusterBytes = 0;  // the allocation unit
  uint64_t fatOffset = 0;     // the first table, in the image file
  uint64_t fatBytes = 0;      // the size of one table
  uint64_t rootOffset = 0;    // FAT12/16: the fixed root directory
  uint64_t rootBytes = 0;
  uint32_t rootCluster = 0;   // FAT32: the first cluster of the root
  uint64_t dataOffset = 0;    // cluster 2, in the image file
  uint32_t clusterCount = 0;  // clusters 2 to clusterCount + 1 exist
  int bits = 0;               // 12, 16 or 32
};

// The volume of the boot sector read at base, when its BIOS parameter block
// describes one.
std::optional<FatVolume> FatVolumeOf(const uint8_t* sector, size_t size, uint64_t base);
// The volume of an image: a boot sector at offset 0 (a floppy image), or a
// FAT partition of a master boot record (a hard-disk image). Partition 0:
// the first primary one that holds a volume. From 1 on: the FAT partitions
// counted as DOS gave them drive letters (the first primary one, the
// logical ones of the extended partition in their chain's order, the other
// primary ones); a floppy image is partition 1.
std::optional<FatVolume> FindFatVolume(const ImageReader& reader, int partition = 0);
// How many partitions FindFatVolume counts from 1 on: 1 for a floppy image,
// 0 for a file that holds no FAT image.
int FatPartitionCount(const ImageReader& reader);

// The file allocation table read through a few cached pages of the image.
struct FatTable {
  static constexpr uint32_t PageSize = 4096;
  static constexpr int PageCount = 16;
  ImageReader reader;
  FatVolume volume;
  struct Page {
    uint64_t index = UINT64_MAX;
    uint8_t bytes[PageSize];
  };
  std::unique_ptr<Page[]> pages = std::make_unique<Page[]>(PageCount);
  // One bit per cluster whose table entry lies in the image file, set while
  // a chain is followed: a cluster met again ends the chain. Made on the
  // first walk, cleared after each. A cluster beyond them reads as free in
  // the table and ends its chain anyway, so a volume the boot sector claims
  // far larger than its image costs no more than the image holds.
  std::vector<uint64_t> visited;
  uint32_t trackedClusters = 0;  // clusters 2 to trackedClusters + 1 have a bit
};

// The runs of the cluster chain from first, at most maxBytes long. The
// chain ends at an end mark, at a free, bad or reserved value, at a cluster
// outside the volume, and at a cluster it has already passed through. False on a read error of the image file, with its
// errno.
bool ClusterRuns(FatTable& table, uint32_t first, uint64_t maxBytes, std::vector<ImageRun>& runs, int& error);

// The entries of directory bytes as stored: the 8.3 name (a first byte 0x05
// standing for 0xE5), attributes, date and time, size and first cluster.
// Deleted, long-name and volume-label entries are not listed; the first
// entry that begins with byte 0 ends the directory. "." and ".." only in a
// subdirectory, each once.
void ParseFatDirectory(const uint8_t* bytes, size_t size, const FatVolume& volume, bool root,
                       std::vector<ImageEntry>& entries);
