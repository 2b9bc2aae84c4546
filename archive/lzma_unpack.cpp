// LZMA and LZMA2 through liblzma's raw decoder, with no container around
// the stream, as 7z keeps them.

#include "archive/lzma_unpack.h"

#include <lzma.h>

#include <cstdlib>

namespace {

// The smallest dictionary liblzma takes.
constexpr uint32_t SmallestDictionary = 4096;

}  // namespace

bool UnpackLzma(LzmaCoder coder, std::span<const uint8_t> properties, std::span<const uint8_t> packed,
                std::span<uint8_t> out) {
  if (out.size() > UINT32_MAX) return false;
  lzma_filter filters[2] = {};
  filters[0].id = coder == LzmaCoder::Lzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2;
  filters[1].id = LZMA_VLI_UNKNOWN;
  if (lzma_properties_decode(&filters[0], nullptr, properties.data(), properties.size()) != LZMA_OK) return false;
  // A dictionary beyond what is unpacked is never used: the stored one may
  // be gigabytes, which a damaged archive must not make us allocate.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  const uint32_t wanted = out.size() < SmallestDictionary ? SmallestDictionary : static_cast<uint32_t>(out.size());
  if (options->dict_size > wanted) options->dict_size = wanted;

  lzma_stream stream = LZMA_STREAM_INIT;
  bool whole = false;
  if (lzma_raw_decoder(&stream, filters) == LZMA_OK) {
    stream.next_in = packed.data();
    stream.avail_in = packed.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK && stream.avail_out > 0) {
      const size_t before = stream.avail_in + stream.avail_out;
      result = lzma_code(&stream, LZMA_FINISH);
      if (stream.avail_in + stream.avail_out == before) break;  // no step forward: the input is spent
    }
    whole = stream.avail_out == 0 && (result == LZMA_OK || result == LZMA_STREAM_END);
  }
  lzma_end(&stream);
  std::free(filters[0].options);  // NOLINT(cppcoreguidelines-no-malloc): liblzma allocated it with malloc
  return whole;
}

uint32_t Crc32(std::span<const uint8_t> bytes) { return lzma_crc32(bytes.data(), bytes.size(), 0); }
