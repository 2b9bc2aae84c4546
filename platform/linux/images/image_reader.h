#pragma once
// Where the bytes of a disk image come from: a descriptor of the host file
// that holds it, or, for an image held inside another file (an entry of an
// archive, read in place or unpacked in memory), a function the file
// services above give, which reads that file by its handle. The readers of
// the volumes read through this alone.

#include <cstdint>
#include <functional>

struct ImageReader {
  int fd = -1;  // the host file, read with pread; not owned
  // The other case: up to count bytes at offset, fewer at the end; -1 with
  // errno set on a failure.
  std::function<int64_t(uint64_t offset, uint8_t* buffer, uint64_t count)> read;
  uint64_t size = 0;  // what read reads
};

inline ImageReader HostImageReader(int fd) {
  ImageReader reader;
  reader.fd = fd;
  return reader;
}

// Up to count bytes at offset, fewer only at the end; -1 with errno set on
// a failure (an interrupted read is made again).
int64_t ReadImageBytes(const ImageReader& reader, uint64_t offset, uint8_t* buffer, uint64_t count);
// The size of what the reader reads; false with errno set when the host
// cannot tell.
bool ImageBytesSize(const ImageReader& reader, uint64_t& size);
