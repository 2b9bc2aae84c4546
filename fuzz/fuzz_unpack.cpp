// The decoders of packed inner containers over arbitrary bytes: the input,
// behind 8 bytes that give the stated size (modulo 2 MiB) and the CRC, is
// the packed data of each method in turn (raw deflate and gzip by zlib,
// bzip2, ZIP's LZMA, xz, raw LZMA2 and 7z's raw LZMA by liblzma, each LZH method of liblhasa and
// ARJ's methods 1 to 3), read from a memory file and unpacked within small
// bounds. Whatever the bytes, nothing comes out beyond the bound.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdlib>
#include <string_view>

#include "archive/entry_unpack.h"
#include "fuzz_support.h"
#include "platform/disk.h"
#include "run/byte_load.h"

namespace {

constexpr int LeadBytes = 8;
constexpr uint32_t StatedModulo = uint32_t{2} << 20;
constexpr size_t MostBytes = size_t{1} << 20;
constexpr size_t MostMemory = MostBytes + (size_t{256} << 10);

struct Method {
  PackMethod Packing;
  std::string_view Text;
};
constexpr Method Methods[] = {
    {PackMethod::Deflate, "Defla"}, {PackMethod::Gzip, "GZip "},  {PackMethod::Bzip2, "   12"},
    {PackMethod::ZipLzma, "   14"}, {PackMethod::Xz, "   95"},    {PackMethod::Lzh, "-lh1-"},
    {PackMethod::Lzh, "-lh5-"},     {PackMethod::Lzh, "-lh6-"},   {PackMethod::Lzh, "-lh7-"},
    {PackMethod::Lzh, "-lzs-"},     {PackMethod::Lzh, "-lz5-"},   {PackMethod::Lzh, "-pm2-"},
    {PackMethod::ArjLzh, "Met.1"},  {PackMethod::Lzma2, "LZMA2"}, {PackMethod::SevenZipLzma, "LZMA "},
};
// 7-Zip's LZMA properties: lc 3, lp 0, pb 2, a 64 KiB dictionary.
constexpr uint8_t SevenZipLzmaProperties[5] = {0x5D, 0x00, 0x00, 0x01, 0x00};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < LeadBytes) return 0;
  InstallExitAction(AbortAtStop);
  const ExactBytes packed(data + LeadBytes, size - LeadBytes);
  const OpenResult file =
      OpenMemoryFile(packed.bytes.get(), static_cast<int64_t>(packed.size), "C:\\OUTER.ZIP\\INNER.ZIP", 0);
  for (const Method& method : Methods) {
    PackedEntry entry;
    entry.Handle = file.handle;
    entry.Packed = packed.size;
    entry.Packing = method.Packing;
    entry.Method.assign(method.Text);
    entry.Unpacked = LoadU32LE(data, LeadBytes, 0) % StatedModulo;
    entry.Crc = LoadU32LE(data, LeadBytes, 4);
    entry.CrcBits = method.Packing == PackMethod::Lzh ? 16 : 32;  // as their readers set them
    std::copy(std::begin(SevenZipLzmaProperties), std::end(SevenZipLzmaProperties), entry.LzmaProperties);
    const UnpackedBytes out = UnpackEntry(entry, MostBytes, MostMemory);
    if (out.Size > MostBytes + 1) std::abort();
    if (out.End == UnpackEnd::Whole && (out.Size > MostBytes || (out.Size > 0 && !out.Bytes))) std::abort();
  }
  CloseFile(file.handle);
  return 0;
}
