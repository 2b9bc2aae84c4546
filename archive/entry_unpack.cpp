// The bound, the buffer and the CRC around the decoders of each library.

#include "archive/entry_unpack.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>

#include "archive/unpack_stream.h"

namespace {

// ARJ's methods 1 to 3 write LHA's -lh7- blocks: its 17 position codes
// cover ARJ's smaller dictionary.
constexpr std::string_view ArjLzhMethod = "-lh7-";

// A CRC the header stores, over what was unpacked.
bool CrcHolds(const PackedEntry& entry, const UnpackedSink& sink, uint16_t lzhCrc) {
  // DecodeLzh hands back its own CRC-16 for LZH data, so the bytes are not read again here; the
  // mask keeps the low 16 bits of the wider field.
  if (entry.CrcBits == 16 && entry.Packing == PackMethod::Lzh) return lzhCrc == (entry.Crc & 0xFFFFu);
  // With no 32-bit CRC there is nothing to compare, and the entry passes on its decoder's word
  // alone.
  if (entry.CrcBits != 32) return true;
  // The null call gives zlib's starting value, which is also what an empty entry is compared with.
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

PackedSource SourceOf(const PackedEntry& entry) {
  PackedSource source;
  source.Handle = entry.Handle;
  source.At = entry.DataAt;
  source.Left = entry.Packed;
  return source;
}

}  // namespace

PackedEntry PackedEntryOf(const ArchiveEntry& entry) {
  PackedEntry packed;
  packed.DataAt = entry.DataAt;
  packed.Packed = entry.Packed;
  packed.Packing = entry.Packing;
  packed.Method = entry.Method;
  packed.Unpacked = entry.Unpacked;
  packed.Crc = entry.Crc;
  packed.CrcBits = entry.CrcBits;
  std::copy(std::begin(entry.LzmaProperties), std::end(entry.LzmaProperties), std::begin(packed.LzmaProperties));
  return packed;
}

bool CanUnpack(PackMethod packing, std::string_view method) {
  // Lzh covers several methods, so the header's text decides; for every other packing the text is
  // ignored.
  if (packing == PackMethod::Lzh) return LzhDecoderFor(method);
  return packing != PackMethod::None;
}

UnpackedBytes UnpackEntry(const PackedEntry& entry, size_t mostBytes, size_t mostMemory) {
  UnpackedBytes result;
  // A stated size beyond a bound is turned away before any decoding. An entry beyond both counts
  // as TooLarge, as this test comes first.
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
  sink.First = static_cast<size_t>(entry.Unpacked) + 1;
  // Cannot wrap below zero after the test above. With 1000 bytes stated, mostBytes 4000 and
  // mostMemory 3000, Most is 3001, First 1001, and 2000 remain for the decoder's dictionary.
  const size_t memoryLeft = mostMemory - static_cast<size_t>(entry.Unpacked);
  uint16_t lzhCrc = 0;
  // Stays Damaged for PackMethod::None, which has no decoder.
  DecodeEnd end = DecodeEnd::Damaged;
  switch (entry.Packing) {
    case PackMethod::Deflate:
    case PackMethod::Gzip: end = DecodeDeflate(source, sink, entry.Packing == PackMethod::Gzip); break;
    case PackMethod::Bzip2: end = DecodeBzip2(source, sink); break;
    case PackMethod::ZipLzma: end = DecodeZipLzma(source, sink, entry.Unpacked, memoryLeft); break;
    case PackMethod::Xz: end = DecodeXz(source, sink, memoryLeft); break;
    case PackMethod::Lzma2: end = DecodeLzma2(source, sink, entry.Unpacked, memoryLeft); break;
    case PackMethod::SevenZipLzma:
      end = DecodeLzma(source, sink, entry.LzmaProperties, entry.Unpacked, memoryLeft);
      break;
    case PackMethod::Lzh: end = DecodeLzh(source, sink, entry.Method.view(), entry.Unpacked, lzhCrc); break;
    case PackMethod::ArjLzh: end = DecodeLzh(source, sink, ArjLzhMethod, entry.Unpacked, lzhCrc); break;
    case PackMethod::None: break;
  }
  result.Size = sink.Size;  // the work done, whatever came of it
  // The size is tested as well, since a stream may end properly on the one extra byte. With
  // mostBytes 100 and mostMemory 200, 101 bytes give TooLarge; with the two swapped,
  // TooMuchMemory.
  if (end == DecodeEnd::Full || sink.Size > std::min(mostBytes, mostMemory)) {
    result.End = sink.Size > mostBytes ? UnpackEnd::TooLarge : UnpackEnd::TooMuchMemory;
    return result;
  }
  if (end == DecodeEnd::TooMuchMemory) {
    result.End = UnpackEnd::TooMuchMemory;
    return result;
  }
  // result.End still holds its initial Damaged, and the caller gets the size without the bytes.
  if (end != DecodeEnd::End || !CrcHolds(entry, sink, lzhCrc)) return result;
  // Only after CrcHolds, which reads the buffer through the sink.
  result.Bytes = std::move(sink.Bytes);
  result.End = UnpackEnd::Whole;
  return result;
}
