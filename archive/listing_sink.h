#pragma once
// The one seam between the walks and what they write. The directory
// scanner and the archive scanner hand what they find to the slots of
// Listing and neither format nor print; a layout of list/ fills the slots,
// chosen once from the settings before the walk (ChooseListing). What the
// slots are handed is all any listing may know: a layout reads the settings
// but no state of the scanners.

#include <cstdint>
#include <string_view>

#include "archive/archive_entry.h"
#include "archive/container_chain.h"
#include "run/packed_time.h"
#include "run/text.h"

// How the walk through one archive's headers ended.
enum class WalkEnd {
  End,      // the kind's own end of its entries
  Damaged,  // bytes that are no header of the kind, a header cut short, a step
            // that does not lead forward into the file, or no first entry
  Enough,   // the first match was all the listing wanted (ArchiveNamesOnly)
  Unread,   // not opened, or a program without an archive behind its image
};

// Why a walk could not list an archive whole: damage, or a directory
// encrypted with a password (a 7z archive's).
enum class ArchiveFault : uint8_t { Damaged, EncryptedHeaders };

// A matching plain file of the directory being read.
struct FileEntry {
  Text<12> Name;
  PackedTime Time = 0;
  uint64_t Size = 0;  // the true size
  uint8_t Attr = 0;
};

// The sums over the matches of one directory or one archive.
struct ListingSums {
  uint32_t Count = 0;
  int64_t Unpacked = 0;  // the sizes of a directory's files, as DOS summed them
  int64_t Packed = 0;
  int64_t Alloc = 0;  // the sizes rounded up to the allocation unit
};

struct ListingSink {
  // The walk has entered a directory (its path ends in '\'), before its
  // enumeration; and has left the directory it entered last, after its
  // subdirectories.
  void (*DirectoryEntered)(std::string_view directory);
  void (*DirectoryLeft)();
  // A start directory or subdirectory that cannot be entered.
  void (*DirectoryInvalid)(std::string_view path);
  // The matching plain files of a directory, once its enumeration is done
  // (and its archives listed): the heading before the first of them, each
  // file, then the end with their sums, also for a directory without any.
  void (*DirectoryHeading)(std::string_view directory);
  void (*DirectoryFile)(std::string_view directory, const FileEntry& file);
  void (*DirectoryEnd)(std::string_view directory, const ListingSums& sums);

  // An archive about to be opened, with its size where ArchiveSizeShown; the
  // kind found inside a self-extracting program; the archive opened (or
  // not), before its first entry, with the name of its kind (the first
  // extension of its row: ZIP, ARJ, ..., the kind inside for a program;
  // empty where it has none), and where the archive lies: for one inside
  // archives, the chain of containers that leads to it.
  void (*ArchiveProgress)(std::string_view archive, int32_t fileSize);
  void (*ArchiveKindFound)(std::string_view kind);
  void (*ArchiveOpened)(std::string_view kind, const ContainerChain& where);
  // A matching entry; number counts the archive's matches from 1.
  void (*ArchiveMatch)(std::string_view archive, const ArchiveEntry& entry, uint32_t number);
  // The end of the walk through an archive, with the sums of its matches.
  void (*ArchiveEnd)(std::string_view archive, const ListingSums& sums, WalkEnd end);
  // An archive whose walk ended at damage that no failed read explains, or
  // at a directory it cannot read without a password, so that a short
  // listing is never taken for the whole archive.
  void (*ArchiveDamaged)(std::string_view archive, ArchiveFault fault);
  // An archive stored inside an archive that is not searched
  // (TROVEX_NESTED=enter), with the chain that leads to it (its own entry
  // the last link) and why: "method Deflate", "encrypted", ...
  void (*ContainerNotEntered)(const ContainerChain& container, std::string_view why);
  // A disk image held in an archive, walked as a directory tree at its
  // chain's DOS path (TROVEX_NESTED=enter): entered, with the chain that
  // leads to it (its own entry the last link), before the walk of its tree
  // hands its directories and files to the slots above; left after it.
  void (*HeldImageEntered)(const ContainerChain& image);
  void (*HeldImageLeft)();

  // The end of the run, from its exit action: the run's totals.
  void (*Summary)();

  // Whether the layout shows each archive's size while it is read; when it
  // does not, the size handed to ArchiveProgress is not looked up.
  bool ArchiveSizeShown;
};

// Slots that take nothing: the listing of a walk nobody reads.
inline constexpr ListingSink SilentListing = {
    [](std::string_view) {},
    [] {},
    [](std::string_view) {},
    [](std::string_view) {},
    [](std::string_view, const FileEntry&) {},
    [](std::string_view, const ListingSums&) {},
    [](std::string_view, int32_t) {},
    [](std::string_view) {},
    [](std::string_view, const ContainerChain&) {},
    [](std::string_view, const ArchiveEntry&, uint32_t) {},
    [](std::string_view, const ListingSums&, WalkEnd) {},
    [](std::string_view, ArchiveFault) {},
    [](const ContainerChain&, std::string_view) {},
    [](const ContainerChain&) {},
    [] {},
    [] {},
    false,
};

// The listing of the run: the scanners write through it.
inline ListingSink Listing = SilentListing;
