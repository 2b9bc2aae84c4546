#pragma once
#include <cstdint>
inline int64_t DirBytes = 0;
inline int64_t DirAlloc = 0;
inline uint8_t WideColumn = 0;
// Lists the matching plain files of the directory just read.
void ListDirectory();
