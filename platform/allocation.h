#pragma once
// The allocation unit of a drive and the rounding of sizes up to it.
#include <cstdint>

uint16_t ClusterSizeOf(char driveLetter);
// A unit of 0 (no allocation size wanted) rounds every size to 0.
int32_t RoundToCluster(int32_t size, int32_t unit);
