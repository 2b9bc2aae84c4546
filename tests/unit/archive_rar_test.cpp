// The RAR block readers (RAR 1.5 to 4.x, RAR 5) on byte buffers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_kinds.h"
#include "archive_test_support.h"
#include "platform/disk.h"

namespace {

using archive_test::Put16;
using archive_test::Put32;

// --- RAR 1.5 to 4.x ---------------------------------------------------------

struct FileFields {
  uint16_t flags = 0x8000;
  uint32_t packed = 40;
  uint32_t unpacked = 100;
  uint32_t highPacked = 0;
  uint32_t highUnpacked = 0;
  uint32_t time = 0x1B0E4A6F;  // 1993-08-14 09:19:30
  uint8_t method = 0x33;
  std::string name = "DOCS\\NOTES.DOC";
};

// A file header as RAR writes it, padded to the 200 bytes the scanner reads.
std::vector<uint8_t> FileHeader(const FileFields& f) {
  std::vector<uint8_t> b(200, 0);
  const bool large = (f.flags & 0x0100) != 0;
  const size_t nameAt = large ? 40 : 32;
  b[2] = 0x74;
  Put16(b, 3, f.flags);
  Put16(b, 5, static_cast<uint16_t>(nameAt + f.name.size()));
  Put32(b, 7, f.packed);
  Put32(b, 11, f.unpacked);
  Put32(b, 20, f.time);
  b[25] = f.method;
  Put16(b, 26, static_cast<uint16_t>(f.name.size()));
  if (large) {
    Put32(b, 32, f.highPacked);
    Put32(b, 36, f.highUnpacked);
  }
  for (size_t i = 0; i < f.name.size() && nameAt + i < b.size(); ++i) b[nameAt + i] = static_cast<uint8_t>(f.name[i]);
  return b;
}

std::vector<uint8_t> Block(uint8_t type, uint16_t flags, uint16_t headSize, uint32_t addSize = 0) {
  std::vector<uint8_t> b(200, 0);
  b[2] = type;
  Put16(b, 3, flags);
  Put16(b, 5, headSize);
  Put32(b, 7, addSize);
  return b;
}

HeaderResult Result(const std::vector<uint8_t>& b, int64_t position, ArchiveEntry& entry, int bytesRead = 200,
                    uint8_t layout = RarBlocksLayout) {
  ArchiveWalk walk;
  walk.KindState = RarWalk{layout};
  ResetEntry(entry);  // as the scanner does before every header
  return archive_test::Row("RAR").ReadEntryHeader(walk, b.data(), bytesRead, position, entry);
}

bool Read(const std::vector<uint8_t>& b, int64_t position, ArchiveEntry& entry, int bytesRead = 200,
          uint8_t layout = RarBlocksLayout) {
  return Result(b, position, entry, bytesRead, layout) == HeaderResult::Entry;
}

bool ShortReadEnds(const std::vector<uint8_t>& b, int bytesRead, uint8_t layout) {
  ArchiveWalk walk;
  walk.KindState = RarWalk{layout};
  return archive_test::Row("RAR").ShortReadEnds(walk, b.data(), bytesRead);
}

TEST(RarReader, TakesAFileHeader) {
  ArchiveEntry entry;
  ASSERT_TRUE(Read(FileHeader({}), 500, entry));
  EXPECT_EQ(entry.Name.view(), "DOCS\\NOTES.DOC");
  EXPECT_EQ(entry.Method.view(), "Rar-3");
  EXPECT_EQ(entry.Time, static_cast<int32_t>(0x1B0E4A6F));
  EXPECT_EQ(entry.Unpacked, 100);
  EXPECT_EQ(entry.Packed, 40);
  EXPECT_FALSE(entry.Skip);
  EXPECT_EQ(entry.Next, 500 + 32 + 14 + 40);  // HEAD_SIZE, then PACK_SIZE
}

TEST(RarReader, NamesTheMethods) {
  const struct {
    uint8_t method;
    const char* text;
  } cases[] = {{0x30, "Store"}, {0x31, "Rar-1"}, {0x35, "Rar-5"}, {0x36, "Rar-?"}, {0x00, "Rar-?"}, {0xFF, "Rar-?"}};
  for (const auto& c : cases) {
    FileFields f;
    f.method = c.method;
    ArchiveEntry entry;
    ASSERT_TRUE(Read(FileHeader(f), 0, entry));
    EXPECT_EQ(entry.Method.view(), c.text) << int(c.method);
  }
}

TEST(RarReader, LargeFileSizesAreTakenWhole) {
  FileFields f;
  f.flags = 0x8100;
  f.name = "BIG.ISO";
  const struct {
    uint32_t high, low;
    uint64_t size;
  } cases[] = {
      {0, 0x7FFFFFFF, 0x7FFFFFFF},
      {0, 0x80000000, 0x80000000},  // 32 bits, above the signed range
      {1, 5, 0x100000005},          // 4 GiB and 5 bytes
  };
  for (const auto& c : cases) {
    f.highPacked = f.highUnpacked = c.high;
    f.packed = f.unpacked = c.low;
    ArchiveEntry entry;
    ASSERT_TRUE(Read(FileHeader(f), 1000, entry));
    EXPECT_EQ(entry.Name.view(), "BIG.ISO");  // at 40, behind the high halves
    EXPECT_EQ(entry.Unpacked, c.size);
    EXPECT_EQ(entry.Packed, c.size);
  }
  // The next block lies behind all 64 bits of the packed size.
  f.highPacked = 0;
  f.packed = 0x10000;
  ArchiveEntry entry;
  ASSERT_TRUE(Read(FileHeader(f), 1000, entry));
  EXPECT_EQ(entry.Next, 1000 + 40 + 7 + 0x10000);
  f.highPacked = 1;
  ASSERT_TRUE(Read(FileHeader(f), 1000, entry));
  EXPECT_EQ(entry.Next, 1000 + 40 + 7 + 0x100010000);
}

TEST(RarReader, TheHighHalvesCountOnlyWithTheirFlag) {
  FileFields f;
  std::vector<uint8_t> b = FileHeader(f);
  Put32(b, 32, 7);  // name bytes, not a size, without flag 0x0100
  ArchiveEntry entry;
  ASSERT_TRUE(Read(b, 0, entry));
  EXPECT_EQ(entry.Packed, 40);
  EXPECT_EQ(entry.Next, 32 + 14 + 40);
}

TEST(RarReader, AUnicodeNameIsShownByItsOemPart) {
  FileFields f;
  f.flags = 0x8200;
  f.name = std::string("\xE2\xA5\xE1\xE2.TXT\0\x04_B5\x80", 14);
  ArchiveEntry entry;
  ASSERT_TRUE(Read(FileHeader(f), 0, entry));
  EXPECT_EQ(entry.Name.view(), "\xE2\xA5\xE1\xE2.TXT");
  EXPECT_FALSE(entry.Utf8Name);  // the OEM name, as DOS showed it
  // Without a zero byte the whole field is the name (UTF-8 from RAR for Unix).
  f.name = "\xD1\x82\xD0\xB5.txt";
  ASSERT_TRUE(Read(FileHeader(f), 0, entry));
  EXPECT_EQ(entry.Name.view(), "\xD1\x82\xD0\xB5.txt");
}

TEST(RarReader, ADirectoryEndsInABackslash) {
  FileFields f;
  f.flags = 0x80E0;
  f.name = "DOCS\\OLD";
  f.method = 0x30;
  ArchiveEntry entry;
  ASSERT_TRUE(Read(FileHeader(f), 0, entry));
  EXPECT_EQ(entry.Name.view(), "DOCS\\OLD\\");
  f.flags = 0x80C0;  // a dictionary size, not a directory
  ASSERT_TRUE(Read(FileHeader(f), 0, entry));
  EXPECT_EQ(entry.Name.view(), "DOCS\\OLD");
}

TEST(RarReader, NamesAreCutAtTheBytesRead) {
  FileFields f;
  f.name = std::string(300, 'N');
  ArchiveEntry entry;
  ASSERT_TRUE(Read(FileHeader(f), 0, entry));
  EXPECT_EQ(entry.Name.view(), std::string(200 - 32, 'N'));
  EXPECT_EQ(entry.Next, 32 + 300 + 40);  // the stated length still steps
  ASSERT_TRUE(Read(FileHeader(f), 0, entry, 40));
  EXPECT_EQ(entry.Name.view(), std::string(8, 'N'));
}

TEST(RarReader, OtherBlocksAreSteppedOver) {
  const struct {
    uint8_t type;
    uint16_t flags;
    uint16_t headSize;
    uint32_t addSize;
    int64_t next;
  } cases[] = {
      {0x73, 0x0000, 13, 0, 100 + 13},            // archive header
      {0x73, 0x0008, 13, 0, 100 + 13},            // solid: flags beyond 0x0080 change nothing
      {0x75, 0x0000, 30, 55, 100 + 30},           // comment: ADD_SIZE without its flag is no size
      {0x77, 0x8000, 20, 55, 100 + 20 + 55},      // old sub-block with its data
      {0x7A, 0x8000, 40, 1000, 100 + 40 + 1000},  // service header (comment, recovery record)
  };
  for (const auto& c : cases) {
    ArchiveEntry entry;
    ASSERT_TRUE(Read(Block(c.type, c.flags, c.headSize, c.addSize), 100, entry)) << int(c.type);
    EXPECT_TRUE(entry.Skip);
    EXPECT_EQ(entry.Next, c.next) << int(c.type);
  }
}

TEST(RarReader, TheWalkEnds) {
  const struct {
    const char* why;
    std::vector<uint8_t> block;
    HeaderResult result;
  } cases[] = {
      {"end of archive", Block(0x7B, 0x4000, 7), HeaderResult::End},
      {"headers encrypted", Block(0x73, 0x0080, 13), HeaderResult::End},
      {"a type below the marker", Block(0x71, 0x8000, 32, 10), HeaderResult::Damaged},
      {"a type beyond the end", Block(0x7C, 0x8000, 32, 10), HeaderResult::Damaged},
      {"a block that would not move forward", Block(0x74, 0x0000, 0), HeaderResult::Damaged},
      {"a header shorter than seven bytes", Block(0x73, 0x0000, 6), HeaderResult::Damaged},
      {"zeros", std::vector<uint8_t>(200, 0), HeaderResult::Damaged},
  };
  for (const auto& c : cases) {
    ArchiveEntry entry;
    EXPECT_EQ(Result(c.block, 7, entry), c.result) << c.why;
  }
}

TEST(RarReader, AShortReadEndsTheWalkAtTheEndBlockOrTheEndOfTheBytes) {
  const std::vector<uint8_t> end = Block(0x7B, 0x4000, 7);
  EXPECT_TRUE(ShortReadEnds(end, 7, RarBlocksLayout));
  EXPECT_TRUE(ShortReadEnds(end, 0, RarBlocksLayout));  // RAR 1.5 and 2.x write no end block
  EXPECT_FALSE(ShortReadEnds(end, 6, RarBlocksLayout));
  EXPECT_FALSE(ShortReadEnds(Block(0x74, 0x8000, 7), 20, RarBlocksLayout));
}

// --- RAR 5 ------------------------------------------------------------------

void PutVint(std::vector<uint8_t>& b, uint64_t v) {
  do {
    const uint8_t low = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
    b.push_back(v != 0 ? static_cast<uint8_t>(low | 0x80) : low);
  } while (v != 0);
}

void PutLE(std::vector<uint8_t>& b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Rar5Fields {
  uint64_t type = 2;
  uint64_t fileFlags = 0x0004;  // CRC32 present
  uint64_t unpacked = 100;
  uint64_t dataSize = 40;
  bool unixTime = false;
  uint32_t mtime = 0;
  uint64_t compression = 3 << 7;
  std::string name = "docs/notes.doc";
  std::vector<uint8_t> extra;  // the extra area
};

// A block as RAR 5 writes it: CRC32, header size, then the fields it counts,
// padded to the 200 bytes the scanner reads.
std::vector<uint8_t> Rar5Block(const Rar5Fields& f) {
  std::vector<uint8_t> counted;
  PutVint(counted, f.type);
  uint64_t flags = 0x0002;  // data size follows
  if (!f.extra.empty()) flags |= 0x0001;
  PutVint(counted, flags);
  if (!f.extra.empty()) PutVint(counted, f.extra.size());
  PutVint(counted, f.dataSize);
  if (f.type == 2 || f.type == 3) {
    PutVint(counted, f.fileFlags | (f.unixTime ? 0x0002 : 0));
    PutVint(counted, f.unpacked);
    PutVint(counted, 0x20);  // attributes
    if (f.unixTime) PutLE(counted, f.mtime, 4);
    if ((f.fileFlags & 0x0004) != 0) PutLE(counted, 0xCAFEF00D, 4);
    PutVint(counted, f.compression);
    PutVint(counted, 0);  // Windows
    PutVint(counted, f.name.size());
    counted.insert(counted.end(), f.name.begin(), f.name.end());
  }
  counted.insert(counted.end(), f.extra.begin(), f.extra.end());
  std::vector<uint8_t> b;
  PutLE(b, 0x12345678, 4);
  PutVint(b, counted.size());
  b.insert(b.end(), counted.begin(), counted.end());
  b.resize(200, 0);
  return b;
}

// The file time record of the extra area: Unix seconds or a Windows FILETIME.
std::vector<uint8_t> FileTimeRecord(bool unix, uint64_t mtime, uint64_t timeFlags = 0x0002) {
  std::vector<uint8_t> data;
  PutVint(data, 3);
  PutVint(data, timeFlags | (unix ? 0x0001 : 0));
  PutLE(data, mtime, unix ? 4 : 8);
  std::vector<uint8_t> record;
  PutVint(record, data.size());
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

bool Read5(const std::vector<uint8_t>& b, int64_t position, ArchiveEntry& entry, int bytesRead = 200) {
  return Read(b, position, entry, bytesRead, Rar5Layout);
}

size_t BlockLength(const std::vector<uint8_t>& b) {
  size_t at = 4;
  uint64_t size = 0;
  for (int shift = 0;; shift += 7) {
    size |= uint64_t{b[at] & 0x7Fu} << shift;
    if ((b[at++] & 0x80) == 0) break;
  }
  return at + size;
}

constexpr int64_t Stamp = 1223329852;  // 2008-10-06 21:50:52 UTC

TEST(Rar5Reader, TakesAFileHeader) {
  Rar5Fields f;
  f.unixTime = true;
  f.mtime = Stamp;
  const std::vector<uint8_t> b = Rar5Block(f);
  ArchiveEntry entry;
  ASSERT_TRUE(Read5(b, 8, entry));
  EXPECT_EQ(entry.Name.view(), "docs/notes.doc");  // the scanner turns the slashes
  EXPECT_TRUE(entry.Utf8Name);                     // shown as its characters on a UTF-8 terminal
  EXPECT_EQ(entry.Method.view(), "Rar-3");
  EXPECT_EQ(entry.Time, PackedLocalTime(Stamp));
  EXPECT_EQ(entry.Unpacked, 100);
  EXPECT_EQ(entry.Packed, 40);
  EXPECT_FALSE(entry.Skip);
  EXPECT_EQ(entry.Next, static_cast<int64_t>(8 + BlockLength(b) + 40));
}

TEST(Rar5Reader, NamesTheMethodsByBitsSevenToNine) {
  const struct {
    uint64_t compression;
    const char* text;
  } cases[] = {{0, "Store"},      {1 << 7, "Rar-1"},
               {5 << 7, "Rar-5"}, {6 << 7, "Rar-?"},
               {7 << 7, "Rar-?"}, {0x3F | 0x40 | (2 << 7) | (0xF << 10), "Rar-2"}};  // version, solid, dictionary
  for (const auto& c : cases) {
    Rar5Fields f;
    f.compression = c.compression;
    ArchiveEntry entry;
    ASSERT_TRUE(Read5(Rar5Block(f), 8, entry));
    EXPECT_EQ(entry.Method.view(), c.text) << c.compression;
  }
}

TEST(Rar5Reader, TakesTheTimeFromTheHeaderOrTheExtraArea) {
  constexpr uint64_t FileTime = (Stamp + 11644473600) * 10000000 + 4918566;
  const struct {
    const char* why;
    bool headerTime;
    std::vector<uint8_t> extra;
    PackedTime time;
  } cases[] = {
      {"no time anywhere", false, {}, 0},
      {"a Windows FILETIME in the extra area", false, FileTimeRecord(false, FileTime), PackedLocalTime(Stamp)},
      {"Unix seconds in the extra area", false, FileTimeRecord(true, Stamp), PackedLocalTime(Stamp)},
      {"a record without its modification time", false, FileTimeRecord(true, Stamp, 0x0004), 0},
      {"the header's time first", true, FileTimeRecord(true, Stamp + 86400), PackedLocalTime(Stamp)},
  };
  for (const auto& c : cases) {
    Rar5Fields f;
    f.unixTime = c.headerTime;
    f.mtime = Stamp;
    f.extra = c.extra;
    ArchiveEntry entry;
    ASSERT_TRUE(Read5(Rar5Block(f), 8, entry)) << c.why;
    EXPECT_EQ(entry.Time, c.time) << c.why;
  }
  // A record behind another (here a hash record of 33 bytes) is found too.
  Rar5Fields f;
  std::vector<uint8_t> hash = {33, 2, 0};
  hash.resize(34, 0xAB);
  f.extra = hash;
  const std::vector<uint8_t> time = FileTimeRecord(false, FileTime);
  f.extra.insert(f.extra.end(), time.begin(), time.end());
  ArchiveEntry entry;
  ASSERT_TRUE(Read5(Rar5Block(f), 8, entry));
  EXPECT_EQ(entry.Time, PackedLocalTime(Stamp));
}

TEST(Rar5Reader, ADirectoryEndsInABackslash) {
  Rar5Fields f;
  f.fileFlags = 0x0001;
  f.name = "docs/old";
  f.dataSize = 0;
  f.compression = 0;
  ArchiveEntry entry;
  ASSERT_TRUE(Read5(Rar5Block(f), 8, entry));
  EXPECT_EQ(entry.Name.view(), "docs/old\\");
}

TEST(Rar5Reader, LargeFileSizesAreTakenWhole) {
  Rar5Fields f;
  f.unpacked = 0x100000005;
  f.dataSize = 0x80000000;
  ArchiveEntry entry;
  ASSERT_TRUE(Read5(Rar5Block(f), 8, entry));
  EXPECT_EQ(entry.Unpacked, 0x100000005u);
  EXPECT_EQ(entry.Packed, 0x80000000u);
  EXPECT_EQ(entry.Next, static_cast<int64_t>(8 + BlockLength(Rar5Block(f)) + 0x80000000));
  f.dataSize = UINT64_MAX;  // the widest a vint holds: no overflow on the way
  ASSERT_TRUE(Read5(Rar5Block(f), 8, entry));
  EXPECT_EQ(entry.Next, INT64_MAX);
}

TEST(Rar5Reader, NamesAreCutAtTheBytesRead) {
  Rar5Fields f;
  f.name = std::string(250, 'n');
  const std::vector<uint8_t> b = Rar5Block(f);
  ArchiveEntry entry;
  ASSERT_TRUE(Read5(b, 8, entry));
  // CRC32, two bytes of header size, six one-byte vints, the data CRC32,
  // two bytes of compression information, the host, two bytes of length.
  constexpr int NameAt = 4 + 2 + 6 + 4 + 2 + 1 + 2;
  EXPECT_EQ(entry.Name.view(), std::string(200 - NameAt, 'n'));
  EXPECT_EQ(entry.Next, static_cast<int64_t>(8 + BlockLength(b) + 40));
}

TEST(Rar5Reader, OtherBlocksAreSteppedOver) {
  for (uint64_t type : {1, 3}) {  // archive header, service header (comment, quick open)
    Rar5Fields f;
    f.type = type;
    f.dataSize = 77;
    const std::vector<uint8_t> b = Rar5Block(f);
    ArchiveEntry entry;
    ASSERT_TRUE(Read5(b, 8, entry)) << type;
    EXPECT_TRUE(entry.Skip);
    EXPECT_EQ(entry.Next, static_cast<int64_t>(8 + BlockLength(b) + 77));
  }
}

TEST(Rar5Reader, TheWalkEnds) {
  Rar5Fields encryption;
  encryption.type = 4;
  Rar5Fields end;
  end.type = 5;
  Rar5Fields unknown;
  unknown.type = 9;
  std::vector<uint8_t> endless(200, 0xFF);  // a vint that never ends
  std::vector<uint8_t> tooShort = Rar5Block({});
  tooShort[4] = 1;  // a header size that does not hold its own type and flags
  const struct {
    const char* why;
    std::vector<uint8_t> block;
    HeaderResult result;
  } cases[] = {
      {"archive encryption header", Rar5Block(encryption), HeaderResult::End},
      {"end of archive", Rar5Block(end), HeaderResult::End},
      {"a type no RAR writes", Rar5Block(unknown), HeaderResult::Damaged},
      {"a header size that never ends", endless, HeaderResult::Damaged},
      {"a header smaller than its fields", tooShort, HeaderResult::Damaged},
      {"zeros", std::vector<uint8_t>(200, 0), HeaderResult::Damaged},
  };
  for (const auto& c : cases) {
    ArchiveEntry entry;
    EXPECT_EQ(Result(c.block, 8, entry, 200, Rar5Layout), c.result) << c.why;
  }
  // A short read ends the walk only at the end of archive header, which RAR 5
  // always writes: its size and type must be there.
  const std::vector<uint8_t> closing = Rar5Block(end);
  EXPECT_TRUE(ShortReadEnds(closing, 6, Rar5Layout));
  EXPECT_FALSE(ShortReadEnds(closing, 5, Rar5Layout));
  EXPECT_FALSE(ShortReadEnds(closing, 0, Rar5Layout));
  EXPECT_FALSE(ShortReadEnds(Rar5Block({}), 20, Rar5Layout));
  // A file header cut before its name length is no entry either.
  ArchiveEntry entry;
  EXPECT_FALSE(Read5(Rar5Block({}), 8, entry, 12));
}

}  // namespace
