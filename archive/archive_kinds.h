#pragma once
// One row per archive kind: the extensions that name it, where its walk
// starts and how one header is read.

#include <cstdint>
#include <optional>
#include <string_view>

#include "archive/archive_entry.h"

// Where a ZIP's central directory lies, once a reader needed it (the sizes
// of an entry whose local header leaves them 0).
struct ZipCentralDirectory {
  bool Looked = false;
  bool Found = false;
  int64_t Start = 0;   // first central-directory header
  int64_t End = 0;     // the end of the directory's headers (the end record, or the Zip64 one)
  int64_t Shift = 0;   // how far the directory lies behind its recorded offset
  int64_t Cursor = 0;  // where the next search begins
  uint16_t Disk = 0;   // the number of the disk the end record is on
  int64_t ResumeCursor = -1;  // the header a walk resumed from last; -1 before any
};

// The End of a walk whose archive states no length of its own.
constexpr int64_t NoStatedEnd = INT64_MAX;

// What a reader may know of the open archive beyond the 200 header bytes.
struct ArchiveWalk {
  int Handle = -1;            // open for reading; a reader may read elsewhere, the scanner positions before each header
  int64_t Start = 0;          // the first header's offset: beyond 0 behind a self-extractor's program
  int64_t End = NoStatedEnd;  // a header at or beyond this offset ends the walk (StuffIt's stated length)
  ZipCentralDirectory Central;
  // Which of its kind's layouts the first bytes named, for a kind that has
  // more than one (RAR 1.5 to 4.x blocks, RAR 5 blocks).
  uint8_t Layout = 0;
};

// What a header reader met at a position.
enum class HeaderResult {
  Entry,    // an entry's header: the entry is filled
  End,      // the kind's own end of its entries (an end mark, the central directory, ...)
  Damaged,  // bytes that are no header of the kind
};

// The first entry header's offset, or nothing to give up. Called right after
// the archive is opened, with the read position at offset 0.
using FirstEntryReader = std::optional<int64_t> (*)(ArchiveWalk& walk);
// Fills entry from the header at position, or tells the end of the walk
// from damage; anything but an entry ends the walk. Called only with at
// least MinimumHeaderBytes read; bytes beyond bytesRead are zero; entry
// comes started afresh (ResetEntry).
using EntryHeaderReader = HeaderResult (*)(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead,
                                           int64_t position, ArchiveEntry& entry);
// A read of fewer than MinimumHeaderBytes at a header's position ends the
// walk; this tells whether the bytes it gave are the kind's end mark (ARJ's
// empty header, LZH's zero byte, ...) or, for a kind without one, nothing at
// all. Without the test the walk ends there as damaged.
using ShortReadTest = bool (*)(const ArchiveWalk& walk, const uint8_t* buffer, int bytesRead);
// Where a kind that records its headers' places elsewhere (ZIP's central
// directory) goes on when the walk met damage (bytes that are no header, a
// header cut short, a step that does not lead forward into the file): the
// offset of a header beyond after, the last header taken, or nothing to end
// the walk there.
using DamageResume = std::optional<int64_t> (*)(ArchiveWalk& walk, int64_t after);

struct ArchiveKind {
  // The extensions that name the kind, compared exactly, letter case
  // included; a '#' stands for one decimal digit ("A##": the numbered
  // volumes .A00 to .A99, each an archive of its own).
  std::string_view Extensions[2];
  // A kind the DOS program did not read.
  bool BeyondDosSet;
  FirstEntryReader FirstEntryPosition;
  EntryHeaderReader ReadEntryHeader;
  ShortReadTest ShortReadEnds;
  DamageResume ResumeAfterDamage;
};

// The extension of the self-extracting programs, which hold one of the
// kinds behind their program image (archive/self_extractor.h).
constexpr std::string_view SelfExtractorExtension = "EXE";

// Whether the walk reads a file of this extension as an archive of one of
// the kinds: the whole extension fits one of a row's extensions.
bool NamesArchiveKind(std::string_view extension);

// The row for an ArcType, the rows tested in their order; nullptr for any
// other. Only what NamesArchiveKind admitted, or the kind a self-extractor
// holds, comes here, so a numbered volume is told by its letter and first
// digit alone, the rest not read.
const ArchiveKind* KindForArcType(std::string_view arcType);

// The first bytes of a header or record of a kind as its reader tests them;
// the self-extractor detection asks the same. ZIP's: the "PK" that leads
// every record. RAR's marker names the layout and the first block's offset
// behind it; ACE's archive header carries "**ACE**".
bool IsLzhHeader(const uint8_t* buffer, int bytesRead);
bool IsArjHeader(const uint8_t* buffer, int bytesRead);
bool IsZipRecord(const uint8_t* buffer, int bytesRead);
struct RarMarker {
  uint8_t Layout;  // RarBlocksLayout or Rar5Layout
  int Length;
};
std::optional<RarMarker> RarMarkerAt(const uint8_t* buffer, int bytesRead);
bool IsAceArchiveHeader(const uint8_t* buffer, int bytesRead);

// Per kind, one file each under archive/.
std::optional<int64_t> ZipFirstEntry(ArchiveWalk& walk);
HeaderResult ReadZipHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry);
bool ZipShortReadEnds(const ArchiveWalk& walk, const uint8_t* buffer, int bytesRead);
std::optional<int64_t> ZipResumeAfterDamage(ArchiveWalk& walk, int64_t after);
std::optional<int64_t> ArjFirstEntry(ArchiveWalk& walk);
HeaderResult ReadArjHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry);
bool ArjShortReadEnds(const ArchiveWalk& walk, const uint8_t* buffer, int bytesRead);
std::optional<int64_t> LzhFirstEntry(ArchiveWalk& walk);
HeaderResult ReadLzhHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry);
bool LzhShortReadEnds(const ArchiveWalk& walk, const uint8_t* buffer, int bytesRead);
std::optional<int64_t> ArcFirstEntry(ArchiveWalk& walk);
HeaderResult ReadArcHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry);
bool ArcShortReadEnds(const ArchiveWalk& walk, const uint8_t* buffer, int bytesRead);
std::optional<int64_t> ZooFirstEntry(ArchiveWalk& walk);
HeaderResult ReadZooHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry);
std::optional<int64_t> SitFirstEntry(ArchiveWalk& walk);
HeaderResult ReadSitHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry);
std::optional<int64_t> TpzFirstEntry(ArchiveWalk& walk);
HeaderResult ReadTpzHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry);
bool TpzShortReadEnds(const ArchiveWalk& walk, const uint8_t* buffer, int bytesRead);
// RAR: the first bytes choose the layout, RAR 1.5 to 4.x or RAR 5; the RAR 5
// blocks are read by their own reader, which ReadRarHeader hands them to.
constexpr uint8_t RarBlocksLayout = 0;
constexpr uint8_t Rar5Layout = 1;
std::optional<int64_t> RarFirstEntry(ArchiveWalk& walk);
HeaderResult ReadRarHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry);
HeaderResult ReadRar5Header(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                            ArchiveEntry& entry);
bool RarShortReadEnds(const ArchiveWalk& walk, const uint8_t* buffer, int bytesRead);
// The method column of both layouts, by compression level: "Store" (0),
// "Rar-1" (fastest) to "Rar-5" (best), "Rar-?" for any other.
Text<5> RarMethodText(int level);
bool Rar5ShortReadEnds(const ArchiveWalk& walk, const uint8_t* buffer, int bytesRead);
std::optional<int64_t> AceFirstEntry(ArchiveWalk& walk);
HeaderResult ReadAceHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry);
bool AceShortReadEnds(const ArchiveWalk& walk, const uint8_t* buffer, int bytesRead);
