#pragma once
// A byte size as DOS showed and summed it. Its sizes were 32-bit signed
// values, so a larger size stands there as 2147483647; the bounds, the
// allocation sums and every true size take the size as it is.

#include <cstdint>

constexpr int32_t LargestDosSize = 2147483647;

constexpr int32_t DosSize(uint64_t size) {
  return size > uint64_t{LargestDosSize} ? LargestDosSize : static_cast<int32_t>(size);
}

// Adds a size to a 64-bit sum, held at the largest value rather than
// wrapping: a header may claim a size near 2^64, and a sum of such claims
// must stay a large positive number.
constexpr void AddSize(int64_t& sum, int64_t size) { sum = size > INT64_MAX - sum ? INT64_MAX : sum + size; }
