#pragma once
// What the fuzz targets share: a temporary directory mounted as drive C for
// the targets that read through the file services, and exact-size copies of
// the input so that AddressSanitizer sees any read past its end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/dos_paths.h"
#include "platform/process.h"

// Drive C of the run, a fresh temporary directory removed at exit. Kept
// on the heap, so it outlives the static destructors that run before the
// removal.
inline const std::string& FuzzDriveDirectory() {
  static const std::string& directory = *new std::string([] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tx-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    StartDrives("C=" + pattern, pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(directory, ignored);
    });
    return pattern;
  }());
  return directory;
}

// Writes the bytes as the file name (a valid 8.3 name) in drive C's root.
inline void WriteDriveFile(std::string_view name, const uint8_t* data, size_t size) {
  std::ofstream file(FuzzDriveDirectory() + "/" + std::string(name), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!file) std::abort();
}

// A stop of the process inside a target is a finding: abort, so that
// libFuzzer keeps the input, rather than the silent _exit of the stop.
inline void AbortAtStop() { std::abort(); }

// An exact-size heap copy of part of the input.
struct ExactBytes {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  ExactBytes(const uint8_t* data, size_t count) : bytes(new uint8_t[count == 0 ? 1 : count]), size(count) {
    for (size_t i = 0; i < count; ++i) bytes[i] = data[i];
  }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes.get()), size}; }
};
