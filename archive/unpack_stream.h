#pragma once
// What the decoders of archive/entry_unpack.cpp share: the packed bytes of
// an entry read from its archive in spans, and the growing buffer the
// unpacked ones go to.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// A buffer of bytes on the heap, grown with realloc (in place where the
// allocator can, never held twice).
struct FreeBytes {
  void operator()(uint8_t* bytes) const;
};
using HeapBytes = std::unique_ptr<uint8_t, FreeBytes>;

// The packed bytes, read through the file's own services: in place where
// the file holds them in memory, else a chunk at a time.
struct PackedSource {
  int Handle = -1;
  int64_t At = 0;
  uint64_t Left = 0;
  std::unique_ptr<uint8_t[]> Chunk;
};
// The next packed bytes; none at their end or at a failed read.
std::span<const uint8_t> NextPacked(PackedSource& source);
// The packed bytes into out, as many as there are: for a library that asks
// for a count of them.
size_t ReadPacked(PackedSource& source, std::span<uint8_t> out);

// The unpacked bytes: Size of them filled, room for Capacity, grown up to
// Most; the first room taken is First (the size a header states, so that
// an honest one costs one allocation).
struct UnpackedSink {
  HeapBytes Bytes;
  size_t Size = 0;
  size_t Capacity = 0;
  size_t Most = 0;
  size_t First = 0;
};
// Room for the next unpacked bytes, grown as needed; empty when Most are
// there.
std::span<uint8_t> RoomIn(UnpackedSink& sink);

// How a decoder's work ended.
enum class DecodeEnd : uint8_t {
  End,      // the packed stream ended where its format says
  Full,     // the sink took Most bytes with more to come
  Damaged,  // the library refused the data, or it was cut short
  TooMuchMemory,
};

// One per library. memoryLeft is what the decoder's dictionary may take.
DecodeEnd DecodeDeflate(PackedSource& source, UnpackedSink& sink, bool gzip);
DecodeEnd DecodeBzip2(PackedSource& source, UnpackedSink& sink);
DecodeEnd DecodeZipLzma(PackedSource& source, UnpackedSink& sink, uint64_t unpacked, size_t memoryLeft);
DecodeEnd DecodeXz(PackedSource& source, UnpackedSink& sink, size_t memoryLeft);
DecodeEnd DecodeLzma2(PackedSource& source, UnpackedSink& sink, uint64_t unpacked, size_t memoryLeft);
// Raw LZMA of the five properties bytes given.
DecodeEnd DecodeLzma(PackedSource& source, UnpackedSink& sink, const uint8_t (&properties)[5], uint64_t unpacked,
                     size_t memoryLeft);
// The LZH method named by method, unpacked bytes of it; the CRC-16 of
// what it gave into crc.
DecodeEnd DecodeLzh(PackedSource& source, UnpackedSink& sink, std::string_view method, uint64_t unpacked,
                    uint16_t& crc);
bool LzhDecoderFor(std::string_view method);
