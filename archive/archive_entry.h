#pragma once
// What the archive scanner takes from one entry header.

#include <cstdint>

#include "archive/pack_method.h"
#include "platform/disk.h"
#include "run/text.h"
#include "run/packed_time.h"

constexpr int HeaderBufferSize = 200;
constexpr int MinimumHeaderBytes = 26;

struct ArchiveEntry {
  Text<255> Name;
  Text<5> Method;
  PackedTime Time = 0;
  // A time the archive stores as Unix seconds: converted to a packed one
  // (EntryTime) only for an entry whose name is selected, as most are not.
  bool UnixTime = false;
  int64_t UnixSeconds = 0;
  // The sizes as stored, unsigned and whole: the bounds and the allocation
  // sums take them so; the listing shows and sums them as DOS did (DosSize).
  uint64_t Unpacked = 0;
  uint64_t Packed = 0;
  bool Skip = false;
  bool Utf8Name = false;  // the name is stored in UTF-8 (a ZIP entry's flag, every RAR 5 name)
  // The name was stored in UTF-16 (7z): in code page 437 wherever it is not
  // shown as UTF-8.
  bool OemInResults = false;
  // The CRC of the original that the header stores, in CrcBits bits (16 or
  // 32); CrcBits 0 where the kind or this header stores none.
  uint32_t Crc = 0;
  uint8_t CrcBits = 0;
  int64_t Next = 0;  // file offset of the following header
  // Where the entry's data begins in the archive file, for a reader that
  // knows it (-1 where it does not), and how many bytes it has there where
  // that is not the packed size (-1: the packed size; a 7z file in a folder
  // of several, a StuffIt data fork behind its resource fork); whether that
  // data is the original's bytes as they are (a stored entry, read in place
  // when it is an archive itself), whether it is encrypted, and whether it
  // runs on from or into another volume, so that this file holds a part.
  int64_t DataAt = -1;
  int64_t DataSize = -1;
  bool Stored = false;
  bool Encrypted = false;
  bool Split = false;
  // The LZMA properties (lc, lp and pb in one byte, then the dictionary
  // size) of a 7z folder packed by LZMA: where 7z keeps them, not in the
  // packed stream. Read only for PackMethod::SevenZipLzma.
  uint8_t LzmaProperties[5] = {};
  // The method of packed data that a library here unpacks (in memory, when
  // the entry is an archive itself); None where none does.
  PackMethod Packing = PackMethod::None;
};

// Starts the record of a header afresh. The room of its texts is left as it
// is: only what their counts cover is ever read, and clearing 260 bytes per
// header is most of a header's cost.
inline void ResetEntry(ArchiveEntry& entry) {
  entry.Name.clear();
  entry.Method.clear();
  entry.Time = 0;
  entry.UnixTime = false;
  entry.Unpacked = 0;
  entry.Packed = 0;
  entry.Skip = false;
  entry.Utf8Name = false;
  entry.OemInResults = false;
  entry.CrcBits = 0;
  entry.Next = 0;
  entry.DataAt = -1;
  entry.DataSize = -1;
  entry.Stored = false;
  entry.Encrypted = false;
  entry.Split = false;
  entry.Packing = PackMethod::None;
}

inline void SetCrc(ArchiveEntry& entry, uint32_t crc, uint8_t bits) {
  entry.Crc = crc;
  entry.CrcBits = bits;
}

inline void SetUnixTime(ArchiveEntry& entry, int64_t unixSeconds) {
  entry.UnixTime = true;
  entry.UnixSeconds = unixSeconds;
}

// The packed time of the entry, a stored Unix time converted.
inline PackedTime EntryTime(const ArchiveEntry& entry) {
  return entry.UnixTime ? PackedLocalTime(entry.UnixSeconds) : entry.Time;
}
