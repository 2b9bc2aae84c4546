#pragma once
// What the archive scanner takes from one entry header.

#include <cstdint>

#include "platform/text.h"
#include "select/packed_time.h"

constexpr int HeaderBufferSize = 200;
constexpr int MinimumHeaderBytes = 26;

struct ArchiveEntry {
  Text<255> Name;
  Text<5> Method;
  PackedTime Time = 0;
  int32_t Unpacked = 0;
  int32_t Packed = 0;
  bool Skip = false;
  int32_t Next = 0;
};
