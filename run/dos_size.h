#pragma once
// A byte size as DOS showed and summed it. Its sizes were 32-bit signed
// values, so a larger size stands there as 2147483647; the bounds, the
// allocation sums and every true size take the size as it is.

#include <cstdint>

constexpr int32_t LargestDosSize = 2147483647;

constexpr int32_t DosSize(uint64_t size) {
  return size > uint64_t{LargestDosSize} ? LargestDosSize : static_cast<int32_t>(size);
}
