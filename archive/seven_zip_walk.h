#pragma once
// What the 7z reader keeps of one archive: its directory (the header at
// the archive's end, unpacked where 7-Zip packed it), read once, and where
// the walk through its files stands.

#include <cstdint>
#include <vector>

#include "run/text.h"

// A property of every file (a time, the attributes): defined for some,
// their values in file order.
struct SevenZipFileValues {
  int64_t DefinedBits = -1;  // the bit field of the files that have one; -1: all do
  int64_t Next = -1;         // the next value; -1: none stored
  int Width = 0;             // bytes per value
};

struct SevenZipFolder {
  uint64_t Packed = 0;  // the folder's packed streams together
  uint64_t Unpacked = 0;
  uint64_t FirstStream = 0;  // its first file's index among the files with data
  uint64_t Streams = 1;
  Text<5> Method;
  // Where its packed data begins in the archive file, for a folder of one
  // coder and one packed stream (-1 for every other), and whether that
  // coder is Copy (its files lie there as they are, one after the other)
  // or LZMA2 or LZMA (its one file is unpacked in memory where it is an
  // archive), with LZMA's properties.
  int64_t DataAt = -1;
  bool Copy = false;
  bool Lzma2 = false;
  bool Lzma = false;
  uint8_t LzmaProperties[5] = {};
  bool Encrypted = false;
};

struct SevenZipWalk {
  bool Read = false;
  std::vector<uint8_t> Header;
  std::vector<SevenZipFolder> Folders;
  std::vector<uint64_t> StreamSizes;    // per file with data, in order
  std::vector<uint32_t> StreamFolders;  // the folder each is in
  uint64_t Files = 0;
  // Bit fields of the files: without data (over every file), then empty
  // files and deletions (over the files without data); -1 where absent.
  int64_t EmptyStreamBits = -1;
  int64_t EmptyFileBits = -1;
  int64_t AntiBits = -1;
  int64_t NextName = -1;  // UTF-16 names one after the other, each ended by a zero
  int64_t NamesEnd = -1;
  SevenZipFileValues Modified;
  SevenZipFileValues Attributes;
  // The walk: the next file, and the next among those with data and without.
  uint64_t File = 0;
  uint64_t Stream = 0;
  uint64_t EmptyStream = 0;
  uint64_t InFolder = 0;  // where the next file with data begins in its folder's unpacked bytes
};

enum class SevenZipDirectoryRead { Read, Damaged, Encrypted };

// Reads the directory of the 7z archive whose start header is at start into
// walk, afresh. Encrypted: its directory is packed with a password.
SevenZipDirectoryRead ReadSevenZipDirectory(int handle, int64_t start, SevenZipWalk& walk);
