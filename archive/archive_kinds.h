#pragma once
// One row per archive kind: the extensions that name it, where its walk
// starts and how one header is read.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "archive/archive_entry.h"
#include "archive/cab_walk.h"
#include "archive/listing_sink.h"
#include "archive/rar_walk.h"
#include "archive/seven_zip_walk.h"
#include "archive/tar_walk.h"
#include "archive/zip_walk.h"

// The End of a walk whose archive states no length of its own.
constexpr int64_t NoStatedEnd = INT64_MAX;

// What a reader may know of the open archive beyond the 200 header bytes.
struct ArchiveWalk {
  int Handle = -1;            // open for reading; a reader may read elsewhere, the scanner positions before each header
  std::string_view Path;      // the archive's DOS path
  int64_t Start = 0;          // the first header's offset: beyond 0 behind a self-extractor's program
  int64_t End = NoStatedEnd;  // a header at or beyond this offset ends the walk (StuffIt's stated length)
  int64_t Length = NoStatedEnd;  // the archive file's size, for the readers' tests of what a header can hold
  // What the walk's kind keeps of its own from header to header: one slot
  // per kind that keeps anything, each declared beside its reader.
  std::variant<std::monostate, ZipCentralDirectory, RarWalk, CabinetWalk, SevenZipWalk, TarWalk> KindState;
  // What the line of a walk that ended at damage says of it.
  ArchiveFault Fault = ArchiveFault::Damaged;
};

// The walk's slot of a kind's state, made afresh the first time the kind asks.
template <typename State>
State& KindStateOf(ArchiveWalk& walk) {
  if (State* state = std::get_if<State>(&walk.KindState)) return *state;
  return walk.KindState.emplace<State>();
}
// The same to read, a fresh state's values before the kind made its slot.
template <typename State>
const State& KindStateOf(const ArchiveWalk& walk) {
  static const State fresh{};
  const State* state = std::get_if<State>(&walk.KindState);
  return state != nullptr ? *state : fresh;
}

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
using EntryHeaderReader = HeaderResult (*)(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                                           ArchiveEntry& entry);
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
  // volumes .A00 to .A99, each an archive of its own), a '?' for any one
  // character.
  std::string_view Extensions[3];
  // A kind the DOS program did not read.
  bool BeyondDosSet;
  FirstEntryReader FirstEntryPosition;
  EntryHeaderReader ReadEntryHeader;
  ShortReadTest ShortReadEnds;
  DamageResume ResumeAfterDamage;
  // The fewest bytes a header of the kind takes: a shorter read at a
  // header's position is asked of ShortReadEnds.
  int ShortestHeader = MinimumHeaderBytes;
  // A kind whose reader reads what it needs itself: the whole directory at
  // the first entry (7z), a compressed file's header and trailer. The
  // scanner reads no header bytes for it and hands it none.
  bool ReadsOwnHeaders = false;
  // A kind its extension names only loosely (MS COMPRESS's "_" endings,
  // which the 8.3 aliases of host names such as "notes.c++" also make): a
  // file without the kind's signature is a plain file, not a damaged archive.
  bool PlainWithoutSignature = false;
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

// The rows of the table, in the order they are tested: each defined at the
// end of its reader (archive/NAME_reader.cpp), listed in archive_kinds.cpp.
std::span<const ArchiveKind* const> ArchiveKinds();
