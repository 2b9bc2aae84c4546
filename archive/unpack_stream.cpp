// The packed bytes read and the unpacked ones kept, for every decoder.

#include "archive/unpack_stream.h"

#include <algorithm>
#include <cstdlib>

#include "platform/disk.h"
#include "platform/process.h"
#include "run/exit_codes.h"

namespace {

constexpr size_t PackedChunk = size_t{64} * 1024;
// The first buffer of an entry whose stated size is small or none.
constexpr size_t FirstRoom = 4096;

}  // namespace

void FreeBytes::operator()(uint8_t* bytes) const {
  std::free(bytes);  // NOLINT(cppcoreguidelines-no-malloc): the buffer grows with realloc, in place where it can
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
    const size_t wanted = sink.Capacity == 0 ? std::max(FirstRoom, sink.First) : sink.Capacity * 2;
    const size_t capacity = std::min(sink.Most, wanted);
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): grown in place where the allocator can, no copy held twice
    auto* grown = static_cast<uint8_t*>(std::realloc(sink.Bytes.get(), capacity));
    if (grown == nullptr) FatalError(InsufficientMemory, "UnpackEntry");
    (void)sink.Bytes.release();
    sink.Bytes.reset(grown);
    sink.Capacity = capacity;
  }
  return {sink.Bytes.get() + sink.Size, sink.Capacity - sink.Size};
}
