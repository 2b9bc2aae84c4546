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

#include "archive/self_extractor.h"

#include <cstring>

#include "run/run_data.h"
#include "archive/byte_load.h"
#include "archive/open_failure.h"
#include "platform/console.h"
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
    if (PassedOverWhenUnopened(opened.error)) return payload;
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
                                          int32_t imageSize) {
  if (exe::Holds(programStart, exe::MarkWindow, exe::LzhMark)) return {"LZH", imageSize};
  if (exe::Holds(programStart, exe::MarkWindow, exe::ArjMark)) return {"ARJ", imageSize + exe::ArjMarkGap};
  // DOS LHA self-extractors carry no mark: their first header starts right
  // at the image's end, so the bytes there decide.
  if (IsLzhHeader(atImageEnd, atImageEndRead)) return {"LZH", imageSize};
  if (IsArjHeader(atImageEnd, atImageEndRead)) return {"ARJ", imageSize};
  if (atImageEndRead > exe::ArjMarkGap && IsArjHeader(atImageEnd + exe::ArjMarkGap, atImageEndRead - exe::ArjMarkGap))
    return {"ARJ", imageSize + exe::ArjMarkGap};
  return {"ZIP", imageSize};
}

std::optional<int64_t> DetectSelfExtractor(std::string_view archivePath, ArchiveWalk& walk) {
  const ProgramPayload payload = ExePayload(archivePath);
  if (!payload.HasPayload || payload.ImageSize == 0) return std::nullopt;

  uint8_t programStart[exe::MarkWindow] = {};
  SeekFile(walk.Handle, 0);
  if (ReadFile(walk.Handle, programStart, exe::MarkWindow) < exe::MarkWindow) return std::nullopt;
  uint8_t atImageEnd[exe::MarkWindow] = {};
  SeekFile(walk.Handle, payload.ImageSize);
  const int atImageEndRead = ReadFile(walk.Handle, atImageEnd, exe::MarkWindow);

  const SelfExtractorKind kind = ChooseSelfExtractorKind(programStart, atImageEnd, atImageEndRead, payload.ImageSize);
  ArcType = kind.ArcType;
  if (!Settings.NamesOnly) {
    Write(ScreenChannel, " (");
    Write(ScreenChannel, ArcType.view());
    Write(ScreenChannel, ")");
  }
  return kind.Start;
}
