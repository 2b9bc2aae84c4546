/*
 * Reads an image's bytes and size from either kind of source; a descriptor of 0 or more wins over
 * the read function.
 */
#include "platform/linux/images/image_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/base/interrupted_calls.h"

int64_t ReadImageBytes(const ImageReader& reader, uint64_t offset, uint8_t* buffer, uint64_t count) {
  uint64_t done = 0;
  // A short read goes on: 1000 of 4096 bytes got, the next pass asks for 3096 at offset + 1000.
  while (done < count) {
    int64_t n = 0;
    if (reader.fd >= 0) {
      n = pread(reader.fd, buffer + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
    } else {
      n = reader.read ? reader.read(offset + done, buffer + done, count - done) : 0;
    }
    if (n == 0) break;
    // Bytes earlier passes put in the buffer go uncounted: the caller gets -1, no partial count.
    if (n < 0) return -1;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool ImageBytesSize(const ImageReader& reader, uint64_t& size) {
  if (reader.fd < 0) {
    size = reader.size;
    return true;
  }
  struct stat status {};
  if (RetryInterrupted([&] { return fstat(reader.fd, &status); }) != 0 || status.st_size < 0) return false;
  size = static_cast<uint64_t>(status.st_size);
  return true;
}
