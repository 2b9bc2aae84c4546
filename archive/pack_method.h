#pragma once
// How an entry's data is packed, for the methods a library linked into the
// archive layer unpacks (archive/entry_unpack.h). None for a stored entry
// and for every method none of them decodes.

#include <cstdint>

enum class PackMethod : uint8_t {
  None,
  Deflate,       // raw deflate: ZIP method 8 (zlib)
  Gzip,          // whole gzip members, their headers and trailers: a .GZ file (zlib)
  Bzip2,         // a bzip2 stream: ZIP method 12, a .BZ2 file (libbz2)
  ZipLzma,       // ZIP method 14: the LZMA SDK's version and properties, then LZMA (liblzma)
  Xz,            // xz streams: ZIP method 95, a .XZ file (liblzma)
  Lzma2,         // raw LZMA2: the one file of a 7z folder of one LZMA2 coder (liblzma)
  SevenZipLzma,  // raw LZMA, its properties in the 7z directory: the one file of such a folder (liblzma)
  Lzh,           // one of the LZH methods, the entry's method text naming which (liblhasa)
  ArjLzh,        // ARJ methods 1 to 3: the -lh7- coding, its CRC-32 stored (liblhasa)
};
