#pragma once
// What the host layer itself reads of the files open by handle (see
// platform/disk.h): a disk image held in one of them.

#include <cstdint>

// Up to count bytes of the open file from position on, fewer at its end,
// without moving its file pointer or its read window; a failed read is
// reported as ReadFile's is, and gives what was read before it.
int32_t ReadOpenFileAt(int handle, uint8_t* buffer, int32_t count, int64_t position);
