#pragma once
// The allocation unit of a drive and the rounding of sizes up to it.
#include <cstdint>

uint16_t ClusterSizeOf(char driveLetter);
int32_t RoundToCluster(int32_t size);  // reads Settings.ClusterSize
