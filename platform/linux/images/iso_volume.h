#pragma once
// The ISO 9660 volume of a CD-ROM image, read through libiso9660: the
// library finds the volume (2048-byte sectors, raw 2352-byte sectors with
// their sync and header, the BIN of a cue sheet) and reads its sectors; the
// directory records are read here, for the fields DOS showed: the names of
// the primary volume, the hidden flag, the date and time as recorded, and
// the extents of a file recorded in several.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/images/image_directory.h"
#include "platform/linux/images/image_reader.h"

struct IsoVolume {
  static constexpr uint32_t SectorSize = 2048;
  static constexpr uint32_t ChunkSectors = 16;  // what one read of the library fetches
  void* iso = nullptr;                          // the library's iso9660_t
  // Found by the library's search for a raw image's sectors: it reads
  // several sectors at once only where they follow one another unframed.
  bool framed = false;
  // An image of plain 2048-byte sectors from offset 0 has them read here
  // through its reader, so that a failed read is told from the end of the
  // image: readError holds its errno until taken.
  std::optional<ImageReader> plain;
  int readError = 0;
  uint64_t sectors = 0;  // the volume space size
  ImageRun root;         // the root directory's extent
  // The last chunk read, aligned to ChunkSectors.
  std::unique_ptr<uint8_t[]> chunk = std::make_unique<uint8_t[]>(size_t{SectorSize} * ChunkSectors);
  uint64_t chunkIndex = UINT64_MAX;
  uint32_t chunkFilled = 0;
};

// Opens the volume of the image open as fd (at hostPath): a data image, or
// the BIN a cue sheet names (only one beside the sheet, named without a
// separator, when besideOnly). False when it holds no ISO 9660 primary
// volume. The library reads the file that fd is, not whatever hostPath
// may name by then.
bool OpenIsoVolume(int fd, const std::string& hostPath, bool besideOnly, IsoVolume& volume);
// The volume of an image held inside another file, read through its
// reader alone: plain 2048-byte sectors only (the library opens by name).
// False when it holds none, with readError set when a read failed.
bool OpenHeldIsoVolume(const ImageReader& reader, IsoVolume& volume);
void CloseIsoVolume(IsoVolume& volume);
// Up to count bytes of the volume's data from offset (sector times 2048);
// fewer past its end, past what the image file holds, or up to a failed
// read (then readError is set).
uint64_t ReadIsoBytes(IsoVolume& volume, uint64_t offset, uint8_t* buffer, uint64_t count);

// The entries of directory bytes (whole sectors): "." and ".." from the
// first two records but in the root, then every file and directory with
// its DOS name: the recorded name without its version (";1") and a
// trailing dot, as the 8.3 name it is or an alias made as for host names.
// Associated files are not listed; the extents of a file recorded in
// several are joined. Extents go to extents, entries point into it.
void ParseIsoDirectory(const uint8_t* bytes, size_t size, bool root, std::vector<ImageEntry>& entries,
                       std::vector<ImageRun>& extents);
