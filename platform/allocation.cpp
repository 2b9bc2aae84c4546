/*
 * Looks up a drive's allocation unit by letter and rounds file sizes up to whole units.
 */
#include "platform/allocation.h"

#include "run/ascii.h"
#include "platform/disk.h"

uint16_t ClusterSizeOf(char driveLetter) {
  const char letter = UpperAscii(driveLetter);
  // Other characters give 0, no allocation size; 'C' becomes drive number 3.
  if (letter < 'A' || letter > 'Z') return 0;
  // A unit of 65536 bytes keeps to 0, which means off.
  return static_cast<uint16_t>(AllocationUnitOf(letter - 64) & 0xFFFF);
}

int64_t RoundToCluster(uint64_t size, int32_t unit) {
  if (unit <= 0) return 0;
  const auto step = static_cast<uint64_t>(unit);
  // Adding step - 1 first could wrap for huge sizes. With a unit of 4096, 5000 bytes make 2 units,
  // 8192.
  const uint64_t whole = size / step + (size % step != 0 ? 1 : 0);
  // Tested before multiplying, so the product cannot overflow.
  if (whole > static_cast<uint64_t>(INT64_MAX) / step) return INT64_MAX;
  return static_cast<int64_t>(whole * step);
}
