// The LZH methods through liblhasa's decoders (-lh1-, -lh4- to -lh7-,
// LArc's and PMarc's): each unpacks to the stated size, then its CRC-16 is
// compared with the header's.

#include <lha_decoder.h>

#include <algorithm>
#include <array>

#include "archive/unpack_stream.h"

namespace {

// liblhasa takes the method by a name it may not change but does not mark so.
std::array<char, 6> MethodName(std::string_view method) {
  std::array<char, 6> name{};
  std::copy_n(method.begin(), std::min<size_t>(method.size(), 5), name.begin());
  return name;
}

size_t ReadForLhasa(void* buffer, size_t length, void* source) {
  return ReadPacked(*static_cast<PackedSource*>(source), {static_cast<uint8_t*>(buffer), length});
}

}  // namespace

bool LzhDecoderFor(std::string_view method) {
  std::array<char, 6> name = MethodName(method);
  return method.size() == 5 && lha_decoder_for_name(name.data()) != nullptr;
}

DecodeEnd DecodeLzh(PackedSource& source, UnpackedSink& sink, std::string_view method, uint64_t unpacked,
                    uint16_t& crc) {
  std::array<char, 6> name = MethodName(method);
  LHADecoderType* const type = lha_decoder_for_name(name.data());
  if (type == nullptr) return DecodeEnd::Damaged;
  LHADecoder* const decoder = lha_decoder_new(type, ReadForLhasa, &source, static_cast<size_t>(unpacked));
  if (decoder == nullptr) return DecodeEnd::Damaged;
  DecodeEnd end = DecodeEnd::Damaged;
  for (;;) {
    if (sink.Size == unpacked) {
      end = DecodeEnd::End;
      break;
    }
    std::span<uint8_t> room = RoomIn(sink);
    if (room.empty()) {
      end = DecodeEnd::Full;
      break;
    }
    room = room.first(std::min<uint64_t>(room.size(), unpacked - sink.Size));
    const size_t got = lha_decoder_read(decoder, room.data(), room.size());
    if (got == 0) break;  // the data ended, or liblhasa refused it, before the stated size
    sink.Size += got;
  }
  crc = lha_decoder_get_crc(decoder);
  lha_decoder_free(decoder);
  return end;
}
