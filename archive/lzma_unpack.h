#pragma once
// The one decoder the archive layer holds: LZMA and LZMA2 (liblzma), for
// the directory of a 7z archive, which 7-Zip packs with LZMA. Nothing of an
// archive's files is ever unpacked.

#include <cstdint>
#include <span>

enum class LzmaCoder : uint8_t { Lzma, Lzma2 };

// Unpacks packed into out, which it must fill exactly; properties are the
// coder's as the archive stores them (5 bytes for LZMA, 1 for LZMA2).
// False for damaged data, properties it cannot take, or too few bytes.
bool UnpackLzma(LzmaCoder coder, std::span<const uint8_t> properties, std::span<const uint8_t> packed,
                std::span<uint8_t> out);

// The CRC-32 of the bytes (the polynomial of zip, 7z and xz).
uint32_t Crc32(std::span<const uint8_t> bytes);
