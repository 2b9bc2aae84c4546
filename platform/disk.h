#pragma once
// The disk and file services the logic relies on, with DOS semantics: drive
// letters, 8.3 names in capitals, backslash paths, find first / find next
// with DOS patterns and attribute sets, and files read by handle.
//
// Expected failures are results (the end of an enumeration, a directory that
// cannot be entered, a file that cannot be opened, a drive that cannot tell
// its allocation unit). A failure of reading a directory, a status or an
// opened file is what DOS's critical-error handler showed and "Fail"
// answered: the host layer writes one line on the console, the enumeration
// or the file ends there (as at its end; an entry whose status cannot be
// read is passed over alone), and the stop of a run that ends well gives
// that failure's DOS error number as exit code.

#include <cstdint>
#include <memory>
#include <string_view>

#include "run/packed_time.h"
#include "run/text.h"

enum : uint8_t {
  AttrReadOnly = 0x01,
  AttrHidden = 0x02,
  AttrSystem = 0x04,
  AttrVolume = 0x08,
  AttrDirectory = 0x10,
  AttrArchive = 0x20,
};

// The start of the drives, before the console and the banner: the host's
// drive table read, the drives that cannot be entered warned about on
// standard error, the working directory made the current one. A table that
// cannot be used stops the run with one line on standard error and exit
// code 1, before anything else is written. The services below start the
// drives themselves if no run did (the tools, the tests).
void StartDisks();

// One entry as find first / find next return it.
struct FoundEntry {
  Text<12> Name;  // DOS name in 8.3 form, capitals
  uint8_t Attr = 0;
  PackedTime Time = 0;  // packed DOS date and time, local time
  uint64_t Size = 0;    // bytes, the true size (shown and summed as DOS did by DosSize)
};

// The state of one enumeration: a snapshot of one directory, filtered by the
// pattern and the attribute set. Each recursion level owns its own.
struct DirectorySnapshot;
struct Enumeration {
  std::shared_ptr<const DirectorySnapshot> snapshot;
  uint32_t nextIndex = 0;
  char pattern[11] = {};   // name and extension, blank padded, as DOS keeps it
  bool everyName = false;  // the pattern matches every name ("*.*" and the like)
  uint8_t attributes = 0;
  bool detailsOnRequest = false;
};

// When the time, size and read-only bit of each entry found are filled in:
// at once, or only on request by EntryDetails. On a host where they cost a
// call of their own, a caller that needs them for few entries asks for them.
enum class Details : uint8_t { Now, OnRequest };

// True when an entry was found (DOS status 0); false ends the enumeration.
bool FindFirst(std::string_view pattern, uint8_t attributes, Enumeration& state, FoundEntry& found,
               Details details = Details::Now);
bool FindNext(Enumeration& state, FoundEntry& found);
// Fills in the time, size and read-only bit of the entry that FindFirst or
// FindNext has just returned in found. False when they could not be read
// (reported; the caller passes that entry over, the enumeration goes on).
bool EntryDetails(const Enumeration& state, FoundEntry& found);

// The current directory of the current drive: "C:\", "C:\UTIL\OLD".
Text<255> CurrentDirectory();
// A leading letter and colon also select that drive; "D:" alone only selects
// it. False for a drive or directory that does not exist or cannot be entered.
bool ChangeDirectory(std::string_view dosPath);

// Files, opened for reading only. A failed open is a result with its DOS
// error number; a read that fails gives the bytes read before it, and every
// read after it none.
struct OpenResult {
  int handle = -1;     // >= 0 when the file was opened
  uint16_t error = 0;  // DOS error number when it was not
  // The failure was a failed read of that one file, reported on the console
  // as failed reads are: the file is passed over and the walk goes on.
  bool reported = false;
};
OpenResult OpenReadOnly(std::string_view dosPath);
// A window of an open file, opened as a file of its own: size bytes from
// offset on (no more than the file holds), read through the calls below as
// any file, named dosPath in the report of a failed read, with time as its
// FileTimeOf. It is closed before the file it is a window of. An archive
// stored in an archive is read in place so, nothing of it copied.
OpenResult OpenWindowOf(int handle, int64_t offset, int64_t size, std::string_view dosPath, PackedTime time);
// Bytes in memory, opened as a file of their own: size bytes from bytes on,
// read through the calls below as any file (HeldBytesAt gives any of them
// at once), named dosPath, with time as its FileTimeOf; a window of it is
// one of its bytes. The caller keeps the bytes unchanged until it has
// closed the file and every window of it. An archive unpacked in memory
// from the archive that holds it is read so, never written to disk.
OpenResult OpenMemoryFile(const uint8_t* bytes, int64_t size, std::string_view dosPath, PackedTime time);
// A disk image (a FAT floppy or hard disk, an ISO 9660 CD-ROM of plain
// sectors) held in an open file (an entry of an archive: a window of it,
// or its bytes in memory), shown as the directory of the file's own DOS
// path ("C:\CD.ZIP\DISK.IMA"): the change of directory, find first and
// open read its directories and files as those of an image drive until
// HideImageIn, before which the file stays open. A path too long for a
// name below it, or a file that holds no image, is not shown; a failed
// read of its first sectors is reported as the file's.
enum class HeldImageShown : uint8_t { Shown, NoImage, Unreadable, PathTooLong };
HeldImageShown ShowImageIn(int handle, std::string_view dosPath);
void HideImageIn(std::string_view dosPath);
// Whether an extension, in capitals, is that of a disk image the host
// reads as a directory: ISO, IMG, IMA, VFD.
bool NamesImageKind(std::string_view extension);
// Positions and sizes are 64-bit: archives beyond 4 GiB are read through.
int32_t ReadFile(int handle, uint8_t* buffer, int32_t count);  // bytes read, fewer at the end
// The file pointer set to offset (as SeekFile), then the next count bytes
// when the file's read window already holds them all, the pointer moved
// past them as by ReadFile; nullptr, the pointer at offset, when a ReadFile
// must fetch them. The bytes stay valid only until the next read of the file.
const uint8_t* HeldBytesAt(int handle, int64_t offset, int32_t count);
void SeekFile(int handle, int64_t offset);  // from the start; negative: the end
int64_t FileSize(int handle);               // the true size, not cut to 32 bits
// The packed DOS date and time of an open file, as find first gives them
// (DOS's get file date and time); 0 when they cannot be read (reported).
PackedTime FileTimeOf(int handle);
// Whether a read of the file has failed (and was reported on the console).
bool ReadFailed(int handle);
// A failure of closing is reported as a failed read of the file.
void CloseFile(int handle);

struct CalendarDate {
  uint16_t Year = 0, Month = 0, Day = 0;
};
CalendarDate Today();

// The allocation unit of drive A = 1, B = 2, ... in bytes; 0 when the drive
// does not exist or cannot tell.
uint32_t AllocationUnitOf(int driveNumber);

// A host (Unix) time as a packed DOS date and time in local time, with the
// same limits as file times (before 1980: 1 Jan 1980 00:00:00; after 2107:
// the last second of 2107). For archives that store Unix times.
PackedTime PackedLocalTime(int64_t unixSeconds);
