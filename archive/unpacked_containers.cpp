/*
 * Keeps two running budgets in file-wide state for unpacking nested containers.
 * StartUnpackingInside must come first for each archive of the drive, as it resets the total
 * allowance; UnpackContainer then draws on that and on the memory held, and ReleaseUnpacked gives
 * back only the memory.
 */
#include "archive/unpacked_containers.h"

#include <algorithm>

namespace {

// The bytes of the unpacked containers alive now (of the chain being searched).
size_t HeldAtOnce = 0;
// What may still be unpacked inside the archive of the drive being searched.
uint64_t LeftInside = UnpackedPerArchiveBase;
uint64_t GivenInside = UnpackedPerArchiveBase;
std::string ArchiveOfDrive;

std::string MebiBytes(uint64_t bytes) { return std::to_string(bytes / MebiByte) + " MiB"; }

}  // namespace

void StartUnpackingInside(std::string_view archivePath, int64_t archiveSize) {
  const uint64_t size = archiveSize > 0 ? static_cast<uint64_t>(archiveSize) : 0;
  // The size is capped so that the product stays within half the 64-bit range and adding the base
  // cannot wrap. A 10 MiB archive gets 256 + 160 = 416 MiB.
  GivenInside =
      UnpackedPerArchiveBase + std::min(size, UINT64_MAX / UnpackedPerArchiveFactor / 2) * UnpackedPerArchiveFactor;
  LeftInside = GivenInside;
  ArchiveOfDrive.assign(archivePath);
}

UnpackedContainer UnpackContainer(const InnerContainer& inner, int outerHandle) {
  PackedEntry entry = inner.Packed;
  entry.Handle = outerHandle;
  // Remembers which limit was the tighter, so that a TooLarge result names the right one.
  const bool insideBound = LeftInside < MostUnpackedBytes;
  const size_t mostBytes = insideBound ? static_cast<size_t>(LeftInside) : MostUnpackedBytes;
  // With 30 MiB held, 10 MiB remain.
  const size_t mostMemory = MostUnpackedAtOnce - std::min(HeldAtOnce, MostUnpackedAtOnce);
  UnpackedContainer container;
  container.Unpacked = UnpackEntry(entry, mostBytes, mostMemory);
  // Charged whatever the outcome, and never refunded.
  LeftInside -= std::min<uint64_t>(LeftInside, container.Unpacked.Size);
  switch (container.Unpacked.End) {
    case UnpackEnd::Whole: HeldAtOnce += container.Unpacked.Size; break;
    case UnpackEnd::TooLarge:
      container.NotEntered = insideBound ? "more than " + MebiBytes(GivenInside) + " unpacked inside " + ArchiveOfDrive
                                         : "larger than " + MebiBytes(MostUnpackedBytes) + " unpacked";
      break;
    case UnpackEnd::TooMuchMemory:
      container.NotEntered = "more than " + MebiBytes(MostUnpackedAtOnce) + " unpacked at once";
      break;
    case UnpackEnd::Damaged: container.NotEntered = "damaged"; break;
  }
  return container;
}

void ReleaseUnpacked(UnpackedContainer& container) {
  // Mirrors UnpackContainer, which counts only Whole results as held.
  if (container.Unpacked.End == UnpackEnd::Whole) HeldAtOnce -= std::min(HeldAtOnce, container.Unpacked.Size);
  container.Unpacked = UnpackedBytes{};
}
