// Self-extracting programs: where the appended archive begins and its kind.
//
// DOS executable header, the first 28 bytes of the file (little-endian);
// only the fields that size the loaded image are read:
//
//   offset  size  field
//   +-----+-----+----------------------------------------------+
//   |   0 |   2 | signature "MZ" (0x5A4D)                      |
//   |   2 |   2 | bytes used on the last 512-byte page, L      |
//   |   4 |   2 | number of 512-byte pages, P                  |
//   |   6 |  22 | relocations, header size, memory, registers  |
//   +-----+-----+----------------------------------------------+
//
// The image is P * 512 bytes when L is 0, else (P - 1) * 512 + L, counted
// from the start of the file; appended data begins there.
//
// Beyond the DOS program's kinds, a RAR marker or an ACE archive header is
// looked for in the 200 bytes read at the image's end, which the choice
// reads anyway: the archive right behind the image, or a little further
// (padding behind the image); an ordinary program costs no read more. Data
// that begins as a ZIP record is left to ZIP, so a stored RAR or ACE in a
// ZIP self-extractor's first entry stays an entry.

#include "archive/self_extractor.h"

#include <algorithm>
#include <cstring>

#include "run/byte_load.h"
#include "archive/kind_marks.h"
#include "archive/open_failure.h"
#include "archive/windows_program.h"
#include "platform/disk.h"
#include "platform/process.h"

namespace exe {
namespace {

constexpr int HeaderSize = 28;
constexpr int SignatureOffset = 0;
constexpr uint16_t Signature = 0x5A4D;
constexpr int LastPageBytesOffset = 2;
constexpr int PageCountOffset = 4;
constexpr int32_t PageSize = 512;

constexpr int MarkWindow = 200;
constexpr std::string_view LzhMark = "Vemka";
constexpr std::string_view ArjMark = "RJSX";
// An ARJ self-extractor with its mark leaves two bytes between the image
// and the first header.
constexpr int32_t ArjMarkGap = 2;

bool Holds(const uint8_t* bytes, int count, std::string_view mark) {
  return std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count)).find(mark) !=
         std::string_view::npos;
}

// The first RAR marker or ACE archive header in the bytes at the image's end.
std::optional<SelfExtractorKind> BeyondDosArchive(const uint8_t* atImageEnd, int atImageEndRead, int32_t imageSize) {
  if (IsZipRecord(atImageEnd, atImageEndRead)) return std::nullopt;
  for (int at = 0; at < atImageEndRead; ++at) {
    const uint8_t* bytes = atImageEnd + at;
    const int count = atImageEndRead - at;
    if (const std::optional<RarMarker> marker = RarMarkerAt(bytes, count)) {
      return SelfExtractorKind{"RAR", int64_t{imageSize} + at + marker->Length, marker->Layout};
    }
    if (IsAceArchiveHeader(bytes, count)) return SelfExtractorKind{"ACE", int64_t{imageSize} + at};
  }
  return std::nullopt;
}

// A Windows program keeps its archive in its overlay, behind its sections,
// right there or after some padding: one read of this many bytes there
// finds it, and holds the first headers the walk reads next.
constexpr int OverlayWindow = 4096;

constexpr uint32_t ZipLocalSignature = 0x04034B50;
constexpr int LzhMethodEndOffset = 6;
constexpr int CabinetReservedOffset = 4;
constexpr int CabinetMajorOffset = 25;
constexpr int ArjBasicSizeOffset = 2;
constexpr uint16_t ArjLongestBasicHeader = 2600;
constexpr int ArjFileTypeOffset = 10;
constexpr uint8_t ArjMainHeaderType = 2;

// The header tests of every kind, each made strict enough to be asked at
// every place of the overlay's first bytes: a local ZIP header, a RAR
// marker, an ACE archive header, a 7z signature, a cabinet of version 1, an
// LZH method "-lh?-", an ARJ main header.
std::optional<SelfExtractorKind> ArchiveHeaderAt(const uint8_t* bytes, int count, int64_t at) {
  if (LoadU32LE(bytes, count, 0) == ZipLocalSignature) return SelfExtractorKind{"ZIP", at};
  if (const std::optional<RarMarker> marker = RarMarkerAt(bytes, count)) {
    return SelfExtractorKind{"RAR", at + marker->Length, marker->Layout};
  }
  if (IsAceArchiveHeader(bytes, count)) return SelfExtractorKind{"ACE", at};
  if (Is7zSignature(bytes, count)) return SelfExtractorKind{"7Z", at};
  if (IsCabinetHeader(bytes, count) && LoadU32LE(bytes, count, CabinetReservedOffset) == 0 &&
      LoadU8(bytes, count, CabinetMajorOffset) == 1) {
    return SelfExtractorKind{"CAB", at, 0, true};
  }
  if (IsLzhHeader(bytes, count) && LoadU8(bytes, count, LzhMethodEndOffset) == '-') return SelfExtractorKind{"LZH", at};
  const uint16_t arjBasicSize = LoadU16LE(bytes, count, ArjBasicSizeOffset);
  if (IsArjHeader(bytes, count) && arjBasicSize > 0 && arjBasicSize <= ArjLongestBasicHeader &&
      LoadU8(bytes, count, ArjFileTypeOffset) == ArjMainHeaderType) {
    return SelfExtractorKind{"ARJ", at};
  }
  return std::nullopt;
}

// A Windows program's archive: in its overlay, else, for a program without
// one (IExpress), the cabinet among its resources. One read; a program in
// which it finds nothing costs one more, where the walk behind the DOS
// stub starts.
std::optional<SelfExtractorKind> WindowsArchive(int handle, const uint8_t* programStart, int64_t fileSize) {
  const std::optional<WindowsLayout> layout = WindowsProgramLayout(handle, programStart, MarkWindow, fileSize);
  if (!layout) return std::nullopt;
  if (layout->OverlayStart < layout->OverlayEnd) {
    uint8_t overlay[OverlayWindow];
    SeekFile(handle, layout->OverlayStart);
    const int got =
        ReadFile(handle, overlay,
                 static_cast<int32_t>(std::min<int64_t>(OverlayWindow, layout->OverlayEnd - layout->OverlayStart)));
    return ArchiveInOverlay(overlay, got, layout->OverlayStart);
  }
  if (const std::optional<int64_t> cabinet = CabinetResource(handle, *layout)) {
    return SelfExtractorKind{"CAB", *cabinet, 0, true};
  }
  return std::nullopt;
}

}  // namespace
}  // namespace exe

std::optional<SelfExtractorKind> ArchiveInOverlay(const uint8_t* bytes, int bytesRead, int64_t base) {
  for (int at = 0; at < bytesRead; ++at) {
    if (std::optional<SelfExtractorKind> kind = exe::ArchiveHeaderAt(bytes + at, bytesRead - at, base + at)) {
      return kind;
    }
  }
  return std::nullopt;
}

int32_t ImageSizeOf(const uint8_t* header, int bytesRead) {
  if (bytesRead < exe::HeaderSize || LoadU16LE(header, bytesRead, exe::SignatureOffset) != exe::Signature) return 0;
  const uint16_t lastPage = LoadU16LE(header, bytesRead, exe::LastPageBytesOffset);
  const uint16_t pages = LoadU16LE(header, bytesRead, exe::PageCountOffset);
  if (lastPage == 0) return pages * exe::PageSize;
  const uint16_t fullPages = static_cast<uint16_t>(pages - 1);  // 0 pages give 65535
  return fullPages * exe::PageSize + lastPage;
}

namespace {

ProgramPayload PayloadRead(int handle) {
  ProgramPayload payload;
  payload.FileSize = FileSize(handle);
  uint8_t header[exe::HeaderSize] = {};
  SeekFile(handle, 0);
  const int got = ReadFile(handle, header, exe::HeaderSize);
  payload.ImageSize = ImageSizeOf(header, got);
  payload.HasPayload = payload.FileSize > payload.ImageSize && payload.ImageSize != 0;
  return payload;
}

}  // namespace

ProgramPayload ExePayload(std::string_view path) {
  const OpenResult opened = OpenReadOnly(path);
  if (opened.handle < 0) {
    if (PassedOverWhenUnopened(opened)) return {};
    FatalError(opened.error, "ExePayload");
  }
  const ProgramPayload payload = PayloadRead(opened.handle);
  CloseFile(opened.handle);
  return payload;
}

SelfExtractorKind ChooseSelfExtractorKind(const uint8_t* programStart, const uint8_t* atImageEnd, int atImageEndRead,
                                          int32_t imageSize, bool beyondDosKinds) {
  if (exe::Holds(programStart, exe::MarkWindow, exe::LzhMark)) return {"LZH", imageSize};
  if (exe::Holds(programStart, exe::MarkWindow, exe::ArjMark)) return {"ARJ", imageSize + exe::ArjMarkGap};
  // DOS LHA self-extractors carry no mark: their first header starts right
  // at the image's end, so the bytes there decide.
  if (IsLzhHeader(atImageEnd, atImageEndRead)) return {"LZH", imageSize};
  if (IsArjHeader(atImageEnd, atImageEndRead)) return {"ARJ", imageSize};
  if (atImageEndRead > exe::ArjMarkGap && IsArjHeader(atImageEnd + exe::ArjMarkGap, atImageEndRead - exe::ArjMarkGap))
    return {"ARJ", imageSize + exe::ArjMarkGap};
  if (beyondDosKinds) {
    if (const std::optional<SelfExtractorKind> kind = exe::BeyondDosArchive(atImageEnd, atImageEndRead, imageSize)) {
      return *kind;
    }
  }
  return {"ZIP", imageSize};
}

std::optional<SelfExtractorKind> DetectSelfExtractor(std::string_view archivePath, ArchiveWalk& walk,
                                                     bool insideContainer) {
  // A program stored in an archive has no file of its own to open: its
  // header is read through the window the walk already holds.
  const ProgramPayload payload = insideContainer ? PayloadRead(walk.Handle) : ExePayload(archivePath);
  if (!payload.HasPayload) return std::nullopt;  // no payload without an image size

  uint8_t programStart[exe::MarkWindow] = {};
  SeekFile(walk.Handle, 0);
  if (ReadFile(walk.Handle, programStart, exe::MarkWindow) < exe::MarkWindow) return std::nullopt;
  uint8_t atImageEnd[exe::MarkWindow] = {};
  SeekFile(walk.Handle, payload.ImageSize);
  const int atImageEndRead = ReadFile(walk.Handle, atImageEnd, exe::MarkWindow);
  // A Windows program's stub is no image an archive follows: its overlay
  // is looked into first, unless a mark names the DOS kind. The bytes at a
  // stub's end lie in the window the first bytes filled, so a program that
  // holds nothing there has cost no read more.
  std::optional<SelfExtractorKind> found;
  if (!DosKindsOnly() && !exe::Holds(programStart, exe::MarkWindow, exe::LzhMark) &&
      !exe::Holds(programStart, exe::MarkWindow, exe::ArjMark)) {
    found = exe::WindowsArchive(walk.Handle, programStart, payload.FileSize);
  }
  if (!found) {
    found = ChooseSelfExtractorKind(programStart, atImageEnd, atImageEndRead, payload.ImageSize, !DosKindsOnly());
  }
  KindStateOf<RarWalk>(walk).Layout = found->Layout;
  // A kind whose first entry its own header gives is asked for it there.
  if (found->AtArchiveHeader) {
    walk.Start = found->Start;
    const ArchiveKind* kind = KindForArcType(found->ArcType);
    const std::optional<int64_t> first = kind != nullptr ? kind->FirstEntryPosition(walk) : std::nullopt;
    // A first entry beyond the file is no archive the program carries.
    if (!first || *first > payload.FileSize) return std::nullopt;
    found->Start = *first;
  }
  return found;
}
