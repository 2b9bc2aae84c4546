#pragma once
// What a RAR walk keeps of its own (its slot of ArchiveWalk): which layout
// the marker named, RAR 1.5 to 4.x blocks or RAR 5 blocks.

#include <cstdint>

constexpr uint8_t RarBlocksLayout = 0;
constexpr uint8_t Rar5Layout = 1;

struct RarWalk {
  uint8_t Layout = RarBlocksLayout;
};
