// The bound, the buffer and the CRC around the decoders of each library.

#include "archive/entry_unpack.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "archive/unpack_stream.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "run/exit_codes.h"

namespace {

constexpr size_t PackedChunk = 64 * 1024;
// The first buffer of an entry whose stated size is small or none.
constexpr size_t FirstRoom = 4096;

// A CRC the header stores, over what was unpacked.
bool CrcHolds(const PackedEntry& entry, const UnpackedSink& sink, uint16_t lzhCrc) {
  if (entry.CrcBits == 16 && entry.Packing == PackMethod::Lzh) return lzhCrc == (entry.Crc & 0xFFFFu);
  if (entry.CrcBits != 32) return true;
  uLong crc = crc32(0, nullptr, 0);
  const uint8_t* at = sink.Bytes.get();
  size_t left = sink.Size;
  while (left > 0) {  // zlib counts in 32 bits
    const auto part = static_cast<uInt>(std::min<size_t>(left, UINT32_MAX));
    crc = crc32(crc, at, part);
    at += part;
    left -= part;
  }
  return crc == entry.Crc;
}

}  // namespace

void FreeBytes::operator()(uint8_t* bytes) const {
  std::free(bytes);  // NOLINT(cppcoreguidelines-no-malloc): the buffer grows with realloc, in place where it can
}

PackedSource SourceOf(const PackedEntry& entry) {
  PackedSource source;
  source.Handle = entry.Handle;
  source.At = entry.DataAt;
  source.Left = entry.Packed;
  return source;
}

std::span<const uint8_t> NextPacked(PackedSource& source) {
  if (source.Left == 0) return {};
  const auto count = static_cast<int32_t>(std::min<uint64_t>(source.Left, PackedChunk));
  // A file in memory gives its bytes in place.
  if (const uint8_t* held = HeldBytesAt(source.Handle, source.At, count)) {
    source.At += count;
    source.Left -= static_cast<uint64_t>(count);
    return {held, static_cast<size_t>(count)};
  }
  if (!source.Chunk) source.Chunk = std::make_unique_for_overwrite<uint8_t[]>(PackedChunk);
  const int32_t got = ReadFile(source.Handle, source.Chunk.get(), count);
  // Fewer bytes than asked for: the file ends (or failed, reported) there.
  source.Left = got < count ? 0 : source.Left - static_cast<uint64_t>(got);
  source.At += got;
  return {source.Chunk.get(), static_cast<size_t>(std::max(got, 0))};
}

size_t ReadPacked(PackedSource& source, std::span<uint8_t> out) {
  if (source.Left == 0 || out.empty()) return 0;
  const auto count = static_cast<int32_t>(std::min<uint64_t>({source.Left, out.size(), PackedChunk}));
  SeekFile(source.Handle, source.At);
  const int32_t got = ReadFile(source.Handle, out.data(), count);
  source.Left = got < count ? 0 : source.Left - static_cast<uint64_t>(got);
  source.At += got;
  return static_cast<size_t>(std::max(got, 0));
}

std::span<uint8_t> RoomIn(UnpackedSink& sink) {
  if (sink.Size == sink.Capacity) {
    if (sink.Capacity >= sink.Most) return {};
    const size_t capacity = std::min(sink.Most, std::max(FirstRoom, sink.Capacity * 2));
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): grown in place where the allocator can, no copy held twice
    auto* grown = static_cast<uint8_t*>(std::realloc(sink.Bytes.get(), capacity));
    if (grown == nullptr) FatalError(InsufficientMemory, "UnpackEntry");
    (void)sink.Bytes.release();
    sink.Bytes.reset(grown);
    sink.Capacity = capacity;
  }
  return {sink.Bytes.get() + sink.Size, sink.Capacity - sink.Size};
}

bool CanUnpack(PackMethod packing, std::string_view method) {
  if (packing == PackMethod::Lzh) return LzhDecoderFor(method);
  return packing != PackMethod::None;
}

UnpackedBytes UnpackEntry(const PackedEntry& entry, size_t mostBytes, size_t mostMemory) {
  UnpackedBytes result;
  if (entry.Unpacked > mostBytes) {
    result.End = UnpackEnd::TooLarge;
    return result;
  }
  if (entry.Unpacked > mostMemory) {
    result.End = UnpackEnd::TooMuchMemory;
    return result;
  }
  PackedSource source = SourceOf(entry);
  UnpackedSink sink;
  // One byte beyond the bound tells a stream that goes on from one that
  // ends there.
  sink.Most = std::min(mostBytes, mostMemory) + 1;
  const size_t first = std::min<size_t>(sink.Most, static_cast<size_t>(entry.Unpacked) + 1);
  sink.Capacity = 0;
  if (first > FirstRoom) {
    sink.Capacity = first;
    sink.Bytes.reset(static_cast<uint8_t*>(std::malloc(first)));  // NOLINT(cppcoreguidelines-no-malloc): see RoomIn
    if (!sink.Bytes) FatalError(InsufficientMemory, "UnpackEntry");
  }
  const size_t memoryLeft = mostMemory - static_cast<size_t>(entry.Unpacked);
  uint16_t lzhCrc = 0;
  DecodeEnd end = DecodeEnd::Damaged;
  switch (entry.Packing) {
    case PackMethod::Deflate:
    case PackMethod::Gzip:
      end = DecodeDeflate(source, sink, entry.Packing == PackMethod::Gzip);
      break;
    case PackMethod::Bzip2:
      end = DecodeBzip2(source, sink);
      break;
    case PackMethod::ZipLzma:
      end = DecodeZipLzma(source, sink, entry.Unpacked, memoryLeft);
      break;
    case PackMethod::Xz:
      end = DecodeXz(source, sink, memoryLeft);
      break;
    case PackMethod::Lzh:
      end = DecodeLzh(source, sink, entry.Method.view(), entry.Unpacked, lzhCrc);
      break;
    case PackMethod::None:
      break;
  }
  result.Size = sink.Size;  // the work done, whatever came of it
  if (end == DecodeEnd::Full || sink.Size > std::min(mostBytes, mostMemory)) {
    result.End = sink.Size > mostBytes ? UnpackEnd::TooLarge : UnpackEnd::TooMuchMemory;
    return result;
  }
  if (end == DecodeEnd::TooMuchMemory) {
    result.End = UnpackEnd::TooMuchMemory;
    return result;
  }
  if (end != DecodeEnd::End || !CrcHolds(entry, sink, lzhCrc)) return result;
  result.Bytes = std::move(sink.Bytes);
  result.End = UnpackEnd::Whole;
  return result;
}
