#include "platform/allocation.h"

#include "run/ascii.h"
#include "platform/disk.h"

uint16_t ClusterSizeOf(char driveLetter) {
  const char letter = UpperAscii(driveLetter);
  if (letter < 'A' || letter > 'Z') return 0;
  // A unit of 65536 bytes keeps to 0, which means off.
  return static_cast<uint16_t>(AllocationUnitOf(letter - 64) & 0xFFFF);
}

int32_t RoundToCluster(int32_t size, int32_t unit) {
  if (unit == 0) return 0;
  const int32_t quotient = size / unit;
  const int32_t remainder = size % unit;
  // In 32 bits with wrap-around: a size within one unit of the largest
  // rounds past it to a negative value.
  uint32_t rounded = static_cast<uint32_t>(quotient) * static_cast<uint32_t>(unit);
  if (remainder != 0) rounded += static_cast<uint32_t>(unit);
  return static_cast<int32_t>(rounded);
}
