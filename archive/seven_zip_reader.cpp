// The 7z reader: the files of the archive's directory (read whole by
// archive/seven_zip_directory.cpp when the walk starts), one entry after
// the other. The walk's positions count the files from the start header's
// offset on; no header bytes are read per entry.
//
// 7z keeps packed sizes per folder (a run of files packed as one stream),
// not per file: a folder's packed size is shown on its first file, 0 on the
// others, so the totals add up to the archive's packed data. The files of a
// Copy folder lie in it as they are, one after the other; the one file of
// an LZMA2 or LZMA folder is the folder's packed stream, unpacked where it
// is an archive itself.

#include <cstdint>
#include <algorithm>
#include <iterator>
#include <span>

#include "archive/archive_kinds.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "archive/seven_zip_walk.h"
#include "run/text.h"

namespace sevenzip {
namespace {

constexpr uint32_t DirectoryAttribute = 0x10;
constexpr uint64_t FileTimeTicksPerSecond = 10000000;
constexpr int64_t FileTimeEpochToUnix = 11644473600;  // seconds from 1601 to 1970

bool BitAt(const std::vector<uint8_t>& bytes, int64_t field, uint64_t index) {
  if (field < 0) return false;
  const uint64_t at = static_cast<uint64_t>(field) + index / 8;
  return at < bytes.size() && (bytes[at] & (0x80u >> (index % 8))) != 0;
}

uint64_t LoadLE(const std::vector<uint8_t>& bytes, int64_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[static_cast<size_t>(at) + static_cast<size_t>(i)];
  return value;
}

// The next file's value of a property, if it has one.
bool NextValue(const SevenZipWalk& walk, SevenZipFileValues& values, uint64_t file, uint64_t& value) {
  if (values.Next < 0) return false;
  if (values.DefinedBits >= 0 && !BitAt(walk.Header, values.DefinedBits, file)) return false;
  if (static_cast<uint64_t>(values.Next) + static_cast<uint64_t>(values.Width) > walk.Header.size()) return false;
  value = LoadLE(walk.Header, values.Next, values.Width);
  values.Next += values.Width;
  return true;
}

void AppendUtf8(Text<255>& name, uint32_t c) {
  char bytes[4];
  int length = 0;
  if (c < 0x80) {
    bytes[length++] = static_cast<char>(c);
  } else if (c < 0x800) {
    bytes[length++] = static_cast<char>(0xC0 | (c >> 6));
    bytes[length++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[length++] = static_cast<char>(0xE0 | (c >> 12));
    bytes[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[length++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes[length++] = static_cast<char>(0xF0 | (c >> 18));
    bytes[length++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[length++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  // A character that does not fit whole is left out, so the name stays UTF-8.
  if (name.length() + length <= 255) name.append(std::string_view(bytes, static_cast<size_t>(length)));
}

// The next UTF-16 name, up to its zero, as UTF-8; a lone surrogate is U+FFFD.
void TakeName(SevenZipWalk& walk, Text<255>& name) {
  constexpr uint32_t Replacement = 0xFFFD;
  if (walk.NextName < 0) return;
  const size_t end = static_cast<size_t>(walk.NamesEnd);
  size_t at = static_cast<size_t>(walk.NextName);
  const auto unit = [&walk](size_t offset) {
    return static_cast<uint32_t>(LoadLE(walk.Header, static_cast<int64_t>(offset), 2));
  };
  while (at + 2 <= end) {
    uint32_t c = unit(at);
    at += 2;
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && at + 2 <= end && unit(at) >= 0xDC00 && unit(at) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(at) - 0xDC00);
      at += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = Replacement;
    }
    AppendUtf8(name, c);
  }
  walk.NextName = at + 2 <= end ? static_cast<int64_t>(at) : -1;
}

}  // namespace
}  // namespace sevenzip

namespace {

std::optional<int64_t> SevenZipFirstEntry(ArchiveWalk& walk) {
  const SevenZipDirectoryRead read = ReadSevenZipDirectory(walk.Handle, walk.Start, KindStateOf<SevenZipWalk>(walk));
  if (read == SevenZipDirectoryRead::Encrypted) walk.Fault = ArchiveFault::EncryptedHeaders;
  if (read != SevenZipDirectoryRead::Read) return std::nullopt;
  return walk.Start;
}

HeaderResult ReadSevenZipEntry(ArchiveWalk& walk, const uint8_t*, int, int64_t position, ArchiveEntry& entry) {
  using namespace sevenzip;
  SevenZipWalk& directory = KindStateOf<SevenZipWalk>(walk);
  // Behind a self-extractor's program the walk starts without the finder.
  if (!directory.Read && !SevenZipFirstEntry(walk)) return HeaderResult::Damaged;
  const uint64_t file = directory.File;
  if (file >= directory.Files) return HeaderResult::End;
  if (position != walk.Start + static_cast<int64_t>(file)) return HeaderResult::Damaged;
  ++directory.File;
  entry.Next = position + 1;

  bool directoryEntry = false;
  if (BitAt(directory.Header, directory.EmptyStreamBits, file)) {
    const uint64_t empty = directory.EmptyStream++;
    directoryEntry = !BitAt(directory.Header, directory.EmptyFileBits, empty);
    entry.Skip = BitAt(directory.Header, directory.AntiBits, empty);  // a deletion, no file
    entry.Method = directoryEntry ? "     " : "Empty";
  } else {
    const uint64_t stream = directory.Stream++;
    if (stream >= directory.StreamSizes.size()) return HeaderResult::Damaged;
    const SevenZipFolder& folder = directory.Folders[directory.StreamFolders[stream]];
    entry.Unpacked = directory.StreamSizes[stream];
    entry.Packed = stream == folder.FirstStream ? folder.Packed : 0;
    entry.Method = folder.Method;
    if (stream == folder.FirstStream) directory.InFolder = 0;
    entry.Stored = folder.Copy;
    entry.Encrypted = folder.Encrypted;
    if (entry.Stored && directory.InFolder <= static_cast<uint64_t>(INT64_MAX - folder.DataAt)) {
      entry.DataAt = folder.DataAt + static_cast<int64_t>(directory.InFolder);
      entry.DataSize = SignedSize(entry.Unpacked);
    } else if ((folder.Lzma2 || folder.Lzma) && folder.Streams == 1) {
      // The folder's one file: its packed bytes are the folder's.
      entry.DataAt = folder.DataAt;
      entry.Packing = folder.Lzma2 ? PackMethod::Lzma2 : PackMethod::SevenZipLzma;
      std::copy(std::begin(folder.LzmaProperties), std::end(folder.LzmaProperties), entry.LzmaProperties);
    }
    directory.InFolder += entry.Unpacked;
  }
  TakeName(directory, entry.Name);
  entry.Utf8Name = true;
  entry.OemInResults = true;
  uint64_t value = 0;
  if (NextValue(directory, directory.Modified, file, value)) {
    SetUnixTime(entry, static_cast<int64_t>(value / FileTimeTicksPerSecond) - FileTimeEpochToUnix);
  }
  if (NextValue(directory, directory.Attributes, file, value) && (value & DirectoryAttribute) != 0) {
    directoryEntry = true;
  }
  if (directoryEntry) MarkDirectory(entry.Name);
  return HeaderResult::Entry;
}

}  // namespace

// The row of the table of kinds (archive/archive_kinds.cpp).
extern const ArchiveKind SevenZipKind;
constinit const ArchiveKind SevenZipKind{{"7Z"},  true,    SevenZipFirstEntry, ReadSevenZipEntry,
                                         nullptr, nullptr, MinimumHeaderBytes, true};
