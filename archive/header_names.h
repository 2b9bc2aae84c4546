#pragma once
// Entry names as the headers store them: ended by a zero byte, or in a
// field padded with blanks. A name that runs past the bytes read is cut
// there.

#include <cstdint>
#include <string_view>

#include "run/ascii.h"
#include "run/text.h"

enum class NameCase { AsStored, Upper };

inline char NameChar(uint8_t c, NameCase nameCase) {
  const char stored = static_cast<char>(c);
  return nameCase == NameCase::Upper ? UpperAscii(stored) : stored;
}

// The name at offset up to its zero byte.
inline void AppendZeroEndedName(Text<255>& name, const uint8_t* buffer, int bytesRead, int offset, NameCase nameCase) {
  for (int i = offset; i < bytesRead && buffer[i] != 0; ++i) name.append(NameChar(buffer[i], nameCase));
}

// The field of width bytes at offset up to its first blank.
inline void AppendBlankPaddedName(Text<255>& name, const uint8_t* buffer, int bytesRead, int offset, int width,
                                  NameCase nameCase) {
  for (int i = offset; i < offset + width && i < bytesRead && buffer[i] != ' '; ++i)
    name.append(NameChar(buffer[i], nameCase));
}

// A name of stated length at offset, as far as the bytes read hold it.
inline std::string_view BytesAt(const uint8_t* buffer, int bytesRead, int offset, int length) {
  if (offset >= bytesRead || length <= 0) return {};
  if (length > bytesRead - offset) length = bytesRead - offset;
  return {reinterpret_cast<const char*>(buffer) + offset, static_cast<size_t>(length)};
}

// A directory entry shown as the archivers that store one by name show it:
// its name ended by a backslash.
inline void MarkDirectory(Text<255>& name) {
  if (!name.empty() && name.last() != '\\' && name.last() != '/') name.append('\\');
}
