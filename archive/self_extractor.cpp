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

#include <cstring>

#include "archive/byte_load.h"
#include "archive/kind_marks.h"
#include "archive/open_failure.h"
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

}  // namespace
}  // namespace exe

int32_t ImageSizeOf(const uint8_t* header, int bytesRead) {
  if (bytesRead < exe::HeaderSize || LoadU16LE(header, bytesRead, exe::SignatureOffset) != exe::Signature) return 0;
  const uint16_t lastPage = LoadU16LE(header, bytesRead, exe::LastPageBytesOffset);
  const uint16_t pages = LoadU16LE(header, bytesRead, exe::PageCountOffset);
  if (lastPage == 0) return pages * exe::PageSize;
  const uint16_t fullPages = static_cast<uint16_t>(pages - 1);  // 0 pages give 65535
  return fullPages * exe::PageSize + lastPage;
}

ProgramPayload ExePayload(std::string_view path) {
  ProgramPayload payload;
  const OpenResult opened = OpenReadOnly(path);
  if (opened.handle < 0) {
    if (PassedOverWhenUnopened(opened)) return payload;
    FatalError(opened.error, "ExePayload");
  }
  payload.FileSize = FileSize(opened.handle);
  uint8_t header[exe::HeaderSize] = {};
  const int got = ReadFile(opened.handle, header, exe::HeaderSize);
  payload.ImageSize = ImageSizeOf(header, got);
  CloseFile(opened.handle);
  payload.HasPayload = payload.FileSize > payload.ImageSize && payload.ImageSize != 0;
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

std::optional<SelfExtractorKind> DetectSelfExtractor(std::string_view archivePath, ArchiveWalk& walk) {
  const ProgramPayload payload = ExePayload(archivePath);
  if (!payload.HasPayload) return std::nullopt;  // no payload without an image size

  uint8_t programStart[exe::MarkWindow] = {};
  SeekFile(walk.Handle, 0);
  if (ReadFile(walk.Handle, programStart, exe::MarkWindow) < exe::MarkWindow) return std::nullopt;
  uint8_t atImageEnd[exe::MarkWindow] = {};
  SeekFile(walk.Handle, payload.ImageSize);
  const int atImageEndRead = ReadFile(walk.Handle, atImageEnd, exe::MarkWindow);

  const SelfExtractorKind kind =
      ChooseSelfExtractorKind(programStart, atImageEnd, atImageEndRead, payload.ImageSize, !DosKindsOnly());
  KindStateOf<RarWalk>(walk).Layout = kind.Layout;
  return kind;
}
