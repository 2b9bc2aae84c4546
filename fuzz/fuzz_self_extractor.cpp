// The self-extractor detection on arbitrary bytes: the image size of the
// program header, the choice of kind over the first 200 bytes and the bytes
// at the image's end (exact-size copies), the search of a Windows program's
// overlay over the input, and DetectSelfExtractor over the input as a
// program file.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "archive/archive_kinds.h"
#include "archive/self_extractor.h"
#include "fuzz_support.h"
#include "platform/disk.h"

namespace {

constexpr size_t MarkWindow = 200;
// 0 pages with a partly used last page: 65,535 full pages and the rest.
constexpr int32_t LargestImage = 65535 * 512 + 65535;

// A RAR or ACE archive, beyond the DOS kinds, starts among the bytes read at
// the image's end (RAR's first block behind its marker of 7 or 8 bytes).
constexpr int64_t LongestRarMarker = 8;

void CheckKind(const SelfExtractorKind& kind, int32_t imageSize, bool beyondDosKinds) {
  const std::string_view type = kind.ArcType;
  if (beyondDosKinds && (type == "RAR" || type == "ACE")) {
    const int64_t lead = type == "RAR" ? LongestRarMarker : 0;
    if (kind.Start < imageSize || kind.Start >= int64_t{imageSize} + static_cast<int64_t>(MarkWindow) + lead) {
      std::abort();
    }
    return;
  }
  if (type != "LZH" && type != "ARJ" && type != "ZIP") std::abort();
  if (kind.Start != imageSize && !(type == "ARJ" && kind.Start == imageSize + 2)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallExitAction(AbortAtStop);
  const ExactBytes header(data, std::min<size_t>(size, 28));
  const int32_t imageSize = ImageSizeOf(header.bytes.get(), static_cast<int>(header.size));
  if (imageSize < 0 || imageSize > LargestImage) std::abort();

  if (size >= MarkWindow) {
    const ExactBytes programStart(data, MarkWindow);
    const ExactBytes atImageEnd(data + MarkWindow, std::min<size_t>(size - MarkWindow, MarkWindow));
    for (const bool beyondDosKinds : {false, true}) {
      CheckKind(ChooseSelfExtractorKind(programStart.bytes.get(), atImageEnd.bytes.get(),
                                        static_cast<int>(atImageEnd.size), imageSize, beyondDosKinds),
                imageSize, beyondDosKinds);
    }
  }

  WriteDriveFile("PROGRAM.EXE", data, size);
  const OpenResult opened = OpenReadOnly("C:\\PROGRAM.EXE");
  if (opened.handle < 0) std::abort();
  ArchiveWalk walk;
  walk.Handle = opened.handle;
  const std::optional<SelfExtractorKind> found = DetectSelfExtractor("C:\\PROGRAM.EXE", walk, false);
  CloseFile(walk.Handle);
  if (found) {
    // Only a program longer than its image, with 200 bytes to search, has an archive.
    if (imageSize == 0 || static_cast<size_t>(imageSize) >= size || size < MarkWindow) std::abort();
    // A Windows program's archive may be of any kind, anywhere in the file.
    if (KindForArcType(found->ArcType) == nullptr) std::abort();
    if (found->Start < 0 || found->Start > static_cast<int64_t>(size) + LongestRarMarker) std::abort();
  }

  // The overlay's search: a kind of the table, within the bytes searched.
  const ExactBytes overlay(data, size);
  if (const std::optional<SelfExtractorKind> kind =
          ArchiveInOverlay(overlay.bytes.get(), static_cast<int>(overlay.size), 1000)) {
    if (KindForArcType(kind->ArcType) == nullptr || kind->Start < 1000 ||
        kind->Start > 1000 + static_cast<int64_t>(size) + LongestRarMarker) {
      std::abort();
    }
  }
  return 0;
}
