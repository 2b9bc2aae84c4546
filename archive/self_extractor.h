#pragma once
// Self-extracting programs: a DOS program image with an archive appended.

#include <cstdint>
#include <optional>
#include <string_view>

#include "archive/archive_kinds.h"

struct ProgramPayload {
  bool HasPayload = false;  // the file is longer than its loaded image
  int32_t ImageSize = 0;    // where the appended data begins; 0 without "MZ"
  int64_t FileSize = 0;
};

// The image size that the 512-byte page counts of the "MZ" header describe,
// 0 for a header without the signature or shorter than 28 bytes.
int32_t ImageSizeOf(const uint8_t* header, int bytesRead);

// Opens the program on its own, reads its header and closes it again, as
// the DOS program did beside the scanner's open archive: a run with one
// file handle left stops here. A program that may not be read, or has
// gone, carries no appended data.
ProgramPayload ExePayload(std::string_view path);

// The kind of archive behind the image, chosen by the marks "Vemka" (LZH)
// and "RJSX" (ARJ) in the first 200 bytes, else by the header found at
// the image's end; with beyondDosKinds, else by a RAR marker or an ACE
// archive header among the bytes there. Pure over the first 200 bytes and
// the bytes at the image's end.
struct SelfExtractorKind {
  const char* ArcType;
  int64_t Start;
  uint8_t Layout = 0;  // the walk's layout, for RAR
  // Start is the archive's own header, where the kind's first-entry finder
  // reads from (a cabinet's), not its first entry.
  bool AtArchiveHeader = false;
};

// The archive among the bytes read at a Windows program's overlay, at the
// first place any kind's header test holds: ZIP, RAR, ACE, 7z, a cabinet,
// LZH or ARJ; base is the offset of bytes[0]. Pure over the bytes.
std::optional<SelfExtractorKind> ArchiveInOverlay(const uint8_t* bytes, int bytesRead, int64_t base);
SelfExtractorKind ChooseSelfExtractorKind(const uint8_t* programStart, const uint8_t* atImageEnd, int atImageEndRead,
                                          int32_t imageSize, bool beyondDosKinds);

// The archive scan's first look at an ArcType "EXE": the kind found behind
// the image and its first entry header's offset (the walk's state of the
// kind set too), or nothing to give up. The caller reads the archive as
// that kind and reports it. A program inside a container is read through
// the walk's handle alone.
std::optional<SelfExtractorKind> DetectSelfExtractor(std::string_view archivePath, ArchiveWalk& walk,
                                                     bool insideContainer);
