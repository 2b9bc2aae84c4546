#pragma once
// An entry packed by a method a library here unpacks, unpacked into memory
// (never to disk) within a bound: zlib for deflate and gzip, libbz2 for
// bzip2, liblzma for LZMA and xz, liblhasa for the LZH methods. The
// libraries are linked into the archive layer alone, behind this call.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/archive_entry.h"
#include "archive/pack_method.h"
#include "archive/unpack_stream.h"
#include "run/text.h"

// Where an entry's packed data lies and what its header says of it.
struct PackedEntry {
  int Handle = -1;      // the open archive file that holds it
  int64_t DataAt = 0;   // where its packed data begins in that file
  uint64_t Packed = 0;  // how many bytes it takes there
  PackMethod Packing = PackMethod::None;
  Text<5> Method;         // the method text of the header (which LZH method)
  uint64_t Unpacked = 0;  // the unpacked size the header states
  uint32_t Crc = 0;       // the CRC of the original, where CrcBits is 16 or 32
  uint8_t CrcBits = 0;
  uint8_t LzmaProperties[5] = {};  // for SevenZipLzma
};

// What an entry's header says of its packed data; the handle is its
// caller's to fill.
PackedEntry PackedEntryOf(const ArchiveEntry& entry);

// Whether a library here unpacks data of this packing and method text.
bool CanUnpack(PackMethod packing, std::string_view method);

enum class UnpackEnd : uint8_t {
  Whole,          // every byte unpacked, the CRC (where one is stored) right
  TooLarge,       // more than mostBytes unpacked, or a stated size beyond them: stopped there
  TooMuchMemory,  // the method's dictionary and the bytes together need more than mostMemory
  Damaged,        // data the library refuses, cut short, or a wrong CRC
};

struct UnpackedBytes {
  HeapBytes Bytes;
  size_t Size = 0;
  UnpackEnd End = UnpackEnd::Damaged;
};

// Unpacks at most mostBytes of the entry, its buffer and the decoder's
// dictionary together taking at most mostMemory (a first guess of the
// buffer from the stated size, grown as the data needs). What lies beyond
// mostBytes is never unpacked: the work stops at the bound.
UnpackedBytes UnpackEntry(const PackedEntry& entry, size_t mostBytes, size_t mostMemory);
