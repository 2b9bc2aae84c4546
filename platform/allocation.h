#pragma once
// The allocation unit of a drive and the rounding of sizes up to it.
#include <cstdint>

uint16_t ClusterSizeOf(char driveLetter);
// A unit of 0 (no allocation size wanted) rounds every size to 0. The true
// size is rounded, in 64 bits; a result beyond them stops at INT64_MAX.
int64_t RoundToCluster(uint64_t size, int32_t unit);
