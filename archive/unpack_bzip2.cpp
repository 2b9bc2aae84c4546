// bzip2 through libbz2: a ZIP entry of method 12, or a .BZ2 file, whose
// streams may follow one another. libbz2 checks each block's CRC itself.

#include <bzlib.h>

#include <algorithm>
#include <cstring>

#include "archive/unpack_stream.h"

namespace {

constexpr uint8_t StreamLead[] = {'B', 'Z', 'h'};

bool AnotherStreamAt(const bz_stream& stream) {
  return stream.avail_in >= sizeof StreamLead && std::memcmp(stream.next_in, StreamLead, sizeof StreamLead) == 0;
}

}  // namespace

DecodeEnd DecodeBzip2(PackedSource& source, UnpackedSink& sink) {
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return DecodeEnd::Damaged;
  DecodeEnd end = DecodeEnd::Damaged;
  for (;;) {
    if (stream.avail_in == 0) {
      const std::span<const uint8_t> packed = NextPacked(source);
      stream.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(packed.data()));  // NOLINT: libbz2 reads it only
      stream.avail_in = static_cast<unsigned>(packed.size());
    }
    const std::span<uint8_t> room = RoomIn(sink);
    if (room.empty()) {
      end = DecodeEnd::Full;
      break;
    }
    stream.next_out = reinterpret_cast<char*>(
        room.data());  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast): libbz2's bytes are char
    stream.avail_out = static_cast<unsigned>(std::min<size_t>(room.size(), UINT32_MAX));
    const unsigned before = stream.avail_out;
    const unsigned inBefore = stream.avail_in;
    const int result = BZ2_bzDecompress(&stream);
    sink.Size += before - stream.avail_out;
    if (result == BZ_STREAM_END) {
      if (stream.avail_in == 0 && source.Left > 0) {
        const std::span<const uint8_t> packed = NextPacked(source);
        stream.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(packed.data()));  // NOLINT: as above
        stream.avail_in = static_cast<unsigned>(packed.size());
      }
      if (!AnotherStreamAt(stream)) {
        end = DecodeEnd::End;
        break;
      }
      // The next stream: a decoder afresh, the bytes read kept.
      char* const next = stream.next_in;
      const unsigned left = stream.avail_in;
      BZ2_bzDecompressEnd(&stream);
      stream = bz_stream{};
      if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return DecodeEnd::Damaged;
      stream.next_in = next;
      stream.avail_in = left;
      continue;
    }
    if (result != BZ_OK) break;
    // Nothing left to read and no step forward: the data was cut short.
    if (stream.avail_in == 0 && source.Left == 0 && before == stream.avail_out && inBefore == 0) break;
  }
  BZ2_bzDecompressEnd(&stream);
  return end;
}
