// LZMA and xz through liblzma: a ZIP entry of method 14 (the LZMA SDK's
// version and properties, then an LZMA stream that ends at the stated size
// or at its end mark) or 95 (xz), a .XZ file, or the one file of a 7z
// folder of one LZMA2 coder (raw LZMA2 chunks) or LZMA coder (raw LZMA,
// its properties in the 7z directory). The dictionary is bounded:
// a stated one beyond what is unpacked is never used, and what is left of
// the memory bound is the decoder's limit.

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "archive/unpack_stream.h"
#include "run/byte_load.h"

namespace {

constexpr int ZipLzmaHeaderSize = 4;  // version (2), size of the properties (2)
constexpr int ZipLzmaPropertiesSizeOffset = 2;
constexpr uint16_t LzmaPropertiesSize = 5;
constexpr uint32_t SmallestDictionary = 4096;

enum class Until : uint8_t { StreamEnd, StatedSize };

DecodeEnd Run(lzma_stream& stream, PackedSource& source, UnpackedSink& sink, Until until, uint64_t unpacked) {
  for (;;) {
    if (until == Until::StatedSize && sink.Size >= unpacked) return DecodeEnd::End;
    if (stream.avail_in == 0) {
      const std::span<const uint8_t> packed = NextPacked(source);
      stream.next_in = packed.data();
      stream.avail_in = packed.size();
    }
    std::span<uint8_t> room = RoomIn(sink);
    if (room.empty()) return DecodeEnd::Full;
    if (until == Until::StatedSize) room = room.first(std::min<uint64_t>(room.size(), unpacked - sink.Size));
    stream.next_out = room.data();
    stream.avail_out = room.size();
    const size_t before = stream.avail_in + stream.avail_out;
    const lzma_ret result = lzma_code(&stream, source.Left == 0 ? LZMA_FINISH : LZMA_RUN);
    sink.Size += room.size() - stream.avail_out;
    if (result == LZMA_STREAM_END) return DecodeEnd::End;
    if (result == LZMA_MEMLIMIT_ERROR || result == LZMA_MEM_ERROR) return DecodeEnd::TooMuchMemory;
    if (result != LZMA_OK && result != LZMA_BUF_ERROR) return DecodeEnd::Damaged;
    // No step forward with nothing more to read: the data was cut short.
    if (stream.avail_in + stream.avail_out == before && source.Left == 0 && stream.avail_in == 0) {
      return DecodeEnd::Damaged;
    }
  }
}

// The raw stream of filters (options those of its one LZMA filter), its
// dictionary cut to what is unpacked, up to the stated size.
DecodeEnd DecodeRaw(const lzma_filter* filters, lzma_options_lzma& options, PackedSource& source, UnpackedSink& sink,
                    uint64_t unpacked, size_t memoryLeft) {
  const uint64_t wanted = std::max<uint64_t>(SmallestDictionary, unpacked);
  if (options.dict_size > wanted) options.dict_size = static_cast<uint32_t>(wanted);
  if (options.dict_size > memoryLeft) return DecodeEnd::TooMuchMemory;
  lzma_stream stream = LZMA_STREAM_INIT;
  DecodeEnd end = DecodeEnd::Damaged;
  if (lzma_raw_decoder(&stream, filters) == LZMA_OK) end = Run(stream, source, sink, Until::StatedSize, unpacked);
  lzma_end(&stream);
  return end;
}

}  // namespace

DecodeEnd DecodeLzma(PackedSource& source, UnpackedSink& sink, const uint8_t (&properties)[LzmaPropertiesSize],
                     uint64_t unpacked, size_t memoryLeft) {
  lzma_filter filters[2] = {};
  filters[0].id = LZMA_FILTER_LZMA1;
  filters[1].id = LZMA_VLI_UNKNOWN;
  if (lzma_properties_decode(&filters[0], nullptr, properties, LzmaPropertiesSize) != LZMA_OK) {
    return DecodeEnd::Damaged;
  }
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  const DecodeEnd end = DecodeRaw(filters, *options, source, sink, unpacked, memoryLeft);
  std::free(filters[0].options);  // NOLINT(cppcoreguidelines-no-malloc): liblzma allocated it with malloc
  return end;
}

DecodeEnd DecodeZipLzma(PackedSource& source, UnpackedSink& sink, uint64_t unpacked, size_t memoryLeft) {
  std::array<uint8_t, ZipLzmaHeaderSize + LzmaPropertiesSize> lead{};
  if (ReadPacked(source, lead) != lead.size() ||
      LoadU16LE(lead.data(), static_cast<int>(lead.size()), ZipLzmaPropertiesSizeOffset) != LzmaPropertiesSize) {
    return DecodeEnd::Damaged;
  }
  uint8_t properties[LzmaPropertiesSize];
  std::copy_n(lead.begin() + ZipLzmaHeaderSize, LzmaPropertiesSize, properties);
  return DecodeLzma(source, sink, properties, unpacked, memoryLeft);
}

// A dictionary of the whole unpacked size serves every LZMA2 stream of it,
// whatever the 7z coder's property states.
DecodeEnd DecodeLzma2(PackedSource& source, UnpackedSink& sink, uint64_t unpacked, size_t memoryLeft) {
  lzma_options_lzma options{};
  options.dict_size = UINT32_MAX;  // cut to the unpacked size below
  lzma_filter filters[2] = {};
  filters[0].id = LZMA_FILTER_LZMA2;
  filters[0].options = &options;
  filters[1].id = LZMA_VLI_UNKNOWN;
  return DecodeRaw(filters, options, source, sink, unpacked, memoryLeft);
}

DecodeEnd DecodeXz(PackedSource& source, UnpackedSink& sink, size_t memoryLeft) {
  lzma_stream stream = LZMA_STREAM_INIT;
  DecodeEnd end = DecodeEnd::Damaged;
  if (lzma_stream_decoder(&stream, std::max<uint64_t>(memoryLeft, 1), LZMA_CONCATENATED) == LZMA_OK) {
    end = Run(stream, source, sink, Until::StreamEnd, 0);
  }
  lzma_end(&stream);
  return end;
}
