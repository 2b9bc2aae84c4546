// Deflate through zlib: a ZIP entry's raw stream, or the members of a gzip
// file, whose headers and trailers (the CRC and size) zlib reads itself.

#include <zlib.h>

#include <cstring>

#include "archive/unpack_stream.h"

namespace {

constexpr int RawDeflate = -MAX_WBITS;
constexpr int GzipMember = MAX_WBITS + 16;
constexpr uint8_t GzipLead[] = {0x1F, 0x8B};

// The members of a gzip file follow one another; what follows the last
// is no member.
bool AnotherMemberAt(const z_stream& stream) {
  return stream.avail_in >= sizeof GzipLead && std::memcmp(stream.next_in, GzipLead, sizeof GzipLead) == 0;
}

}  // namespace

DecodeEnd DecodeDeflate(PackedSource& source, UnpackedSink& sink, bool gzip) {
  z_stream stream{};
  if (inflateInit2(&stream, gzip ? GzipMember : RawDeflate) != Z_OK) return DecodeEnd::Damaged;
  DecodeEnd end = DecodeEnd::Damaged;
  for (;;) {
    if (stream.avail_in == 0) {
      const std::span<const uint8_t> packed = NextPacked(source);
      stream.next_in =
          const_cast<Bytef*>(packed.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast): zlib reads it only
      stream.avail_in = static_cast<uInt>(packed.size());
    }
    const std::span<uint8_t> room = RoomIn(sink);
    if (room.empty()) {
      end = DecodeEnd::Full;
      break;
    }
    stream.next_out = room.data();
    stream.avail_out = static_cast<uInt>(std::min<size_t>(room.size(), UINT32_MAX));
    const uInt before = stream.avail_out;
    const int result = inflate(&stream, Z_NO_FLUSH);
    sink.Size += before - stream.avail_out;
    if (result == Z_STREAM_END) {
      if (gzip && (AnotherMemberAt(stream) || (stream.avail_in == 0 && source.Left > 0))) {
        // A file of several members unpacks to all of them, one after another.
        if (stream.avail_in == 0) {
          const std::span<const uint8_t> packed = NextPacked(source);
          stream.next_in =
              const_cast<Bytef*>(packed.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast): as above
          stream.avail_in = static_cast<uInt>(packed.size());
          if (!AnotherMemberAt(stream)) {
            end = DecodeEnd::End;
            break;
          }
        }
        if (inflateReset(&stream) != Z_OK) break;
        continue;
      }
      end = DecodeEnd::End;
      break;
    }
    // No input left and no step forward: the data was cut short.
    if (result == Z_BUF_ERROR && stream.avail_in == 0 && source.Left == 0) break;
    if (result != Z_OK && result != Z_BUF_ERROR) break;
  }
  inflateEnd(&stream);
  return end;
}
