#pragma once
// Archives stored inside archives (TROVEX_NESTED=enter): which entries of
// an archive are containers to search as well, and why one is not entered.
// The scanner keeps the containers of an archive while it walks it and
// searches each after the archive's own listing, nothing of it unpacked.

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive_entry.h"
#include "archive/entry_unpack.h"
#include "archive/container_chain.h"
#include "run/text.h"

// The most containers inside one another below an archive of the drive: an
// archive in an archive is level 1, one in that level 2. A container that
// holds itself ends here.
constexpr int MostNestedLevels = 8;
// The most containers kept from one archive's walk; the rest are named in a
// line each, not entered.
constexpr size_t MostContainersPerArchive = 4096;

// A ZIP that holds a disk image, as image collections name it: read as the
// ZIP it is, in an archive and, with TROVEX_NESTED=enter, on a walk.
constexpr std::string_view ZippedImageExtension = "IMZ";
constexpr std::string_view ZippedImageArcType = "ZIP";

// Why a container deeper than MostNestedLevels is not entered.
std::string TooDeepReason();

// An entry met in an archive's walk that names an archive kind by its
// extension: where its bytes lie, or why it is not entered.
struct InnerContainer {
  std::string Path;     // the whole chain: C:\CDS\OUTER.ZIP\INNER.ZIP
  ContainerLink Entry;  // its entry in the archive that holds it
  Text<10> ArcType;     // its extension in capitals
  int64_t DataAt = 0;
  uint64_t Size = 0;  // what its data takes in the archive that holds it
  PackedTime Time = 0;
  std::string NotEntered;  // why it is not entered ("method Deflate"); empty when it is
  // Stored as it is (read in place), or packed by a method unpacked here
  // (into memory), as its header says.
  bool Stored = false;
  PackedEntry Packed;
  bool Image = false;  // a disk image, walked as a directory tree
};

// The walk of a disk image held in an archive as a directory tree, shown
// at its DOS path (platform/disk.h, ShowImageIn): the walk's own, which it
// sets; false when the image's root could not be entered. Where none is
// set (a scan with no walk around it), images are named, not entered.
inline bool (*WalkHeldImage)(std::string_view dosPath) = nullptr;

// The extension, in capitals, of an entry whose name names an archive kind
// the walk reads (a self-extracting program where programs are searched)
// or a disk image; an IMZ, a ZIP that holds an image, is a ZIP. Empty for
// any other.
Text<10> ContainerType(std::string_view entryName);

// The container an entry is, at the given level below the drive's archive:
// entered where its data is stored as it is, in a place the reader knows,
// within the depth, or packed by a method unpacked here; else with the
// reason it is not.
InnerContainer InnerContainerOf(std::string_view archivePath, const ArchiveEntry& entry, const Text<10>& arcType,
                                int level);
