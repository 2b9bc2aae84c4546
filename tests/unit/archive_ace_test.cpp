// The ACE header reader on byte buffers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_kinds.h"
#include "archive_test_support.h"

namespace {

using archive_test::Put16;
using archive_test::Put32;

struct Fields {
  uint8_t type = 1;
  uint16_t flags = 0x0001;  // ADDSIZE
  uint64_t packed = 40;
  uint64_t original = 100;
  uint32_t time = 0x1B0E4A6F;  // 1993-08-14 09:19:30
  uint32_t attributes = 0x20;
  uint8_t compression = 2;
  std::string name = "DOCS\\NOTES.DOC";
};

// A file header as ACE writes it, padded to the 200 bytes the scanner reads;
// with flag 0x0004 both sizes take 8 bytes and the rest moves back by 8.
std::vector<uint8_t> Header(const Fields& f) {
  std::vector<uint8_t> b(200, 0);
  const bool wide = (f.flags & 0x0004) != 0;
  const size_t shift = wide ? 8 : 0;
  const size_t nameAt = 35 + shift;
  Put16(b, 2, static_cast<uint16_t>(nameAt - 4 + f.name.size()));
  b[4] = f.type;
  Put16(b, 5, f.flags);
  Put32(b, 7, static_cast<uint32_t>(f.packed));
  if (wide) {
    Put32(b, 11, static_cast<uint32_t>(f.packed >> 32));
    Put32(b, 15, static_cast<uint32_t>(f.original));
    Put32(b, 19, static_cast<uint32_t>(f.original >> 32));
  } else {
    Put32(b, 11, static_cast<uint32_t>(f.original));
  }
  Put32(b, 15 + shift, f.time);
  Put32(b, 19 + shift, f.attributes);
  Put32(b, 23 + shift, 0xCAFEF00D);
  b[27 + shift] = f.compression;
  b[28 + shift] = 3;  // quality: normal
  Put16(b, 33 + shift, static_cast<uint16_t>(f.name.size()));
  for (size_t i = 0; i < f.name.size() && nameAt + i < b.size(); ++i) b[nameAt + i] = static_cast<uint8_t>(f.name[i]);
  return b;
}

bool Read(const std::vector<uint8_t>& b, int64_t position, ArchiveEntry& entry, int bytesRead = 200) {
  ArchiveWalk walk;
  ResetEntry(entry);  // as the scanner does before every header
  return archive_test::Row("ACE").ReadEntryHeader(walk, b.data(), bytesRead, position, entry) == HeaderResult::Entry;
}

TEST(AceReader, TakesAFileHeader) {
  ArchiveEntry entry;
  ASSERT_TRUE(Read(Header({}), 500, entry));
  EXPECT_EQ(entry.Name.view(), "DOCS\\NOTES.DOC");
  EXPECT_EQ(entry.Method.view(), "Ace-2");
  EXPECT_EQ(entry.Time, static_cast<int32_t>(0x1B0E4A6F));
  EXPECT_EQ(entry.Unpacked, 100);
  EXPECT_EQ(entry.Packed, 40);
  EXPECT_FALSE(entry.Skip);
  EXPECT_EQ(entry.Next, 500 + 35 + 14 + 40);  // CRC and size, HEAD_SIZE, PACK_SIZE
}

TEST(AceReader, NamesTheMethods) {
  const struct {
    uint8_t compression;
    const char* text;
  } cases[] = {{0, "Store"}, {1, "Ace-1"}, {2, "Ace-2"}, {3, "Ace-?"}, {255, "Ace-?"}};
  for (const auto& c : cases) {
    Fields f;
    f.compression = c.compression;
    ArchiveEntry entry;
    ASSERT_TRUE(Read(Header(f), 0, entry));
    EXPECT_EQ(entry.Method.view(), c.text);
  }
}

TEST(AceReader, SixtyFourBitSizes) {
  Fields f;
  f.type = 3;
  f.flags = 0x0005;
  f.name = "BIG.ISO";
  for (const uint64_t size : {uint64_t{0x7FFFFFFF}, uint64_t{0x80000000}, uint64_t{0x100000005}, uint64_t{12}}) {
    f.packed = f.original = size;
    ArchiveEntry entry;
    ASSERT_TRUE(Read(Header(f), 1000, entry));
    EXPECT_EQ(entry.Name.view(), "BIG.ISO");
    EXPECT_EQ(entry.Time, static_cast<int32_t>(0x1B0E4A6F));  // 8 bytes further on
    EXPECT_EQ(entry.Unpacked, size);
    EXPECT_EQ(entry.Packed, size);
    EXPECT_EQ(entry.Next, 1000 + 43 + 7 + int64_t(size));
  }
}

TEST(AceReader, ADirectoryEndsInABackslash) {
  Fields f;
  f.attributes = 0x31;  // directory, archive, read-only: as ACE for Windows stores it
  f.packed = f.original = 0;
  f.name = "DOCS\\OLD";
  ArchiveEntry entry;
  ASSERT_TRUE(Read(Header(f), 0, entry));
  EXPECT_EQ(entry.Name.view(), "DOCS\\OLD\\");
}

TEST(AceReader, NamesAreCutAtTheBytesRead) {
  Fields f;
  f.name = std::string(300, 'N');
  ArchiveEntry entry;
  ASSERT_TRUE(Read(Header(f), 0, entry));
  EXPECT_EQ(entry.Name.view(), std::string(200 - 35, 'N'));
  EXPECT_EQ(entry.Next, 35 + 300 + 40);
  ASSERT_TRUE(Read(Header(f), 0, entry, 40));
  EXPECT_EQ(entry.Name.view(), std::string(5, 'N'));
}

TEST(AceReader, OtherHeadersAreSteppedOver) {
  const struct {
    uint8_t type;
    uint16_t flags;
    uint32_t addSize;
    int64_t next;
  } cases[] = {
      {0, 0x9000, 0, 4 + 49},                // archive header (solid, with an advert), at 0
      {2, 0x0001, 900, 100 + 4 + 49 + 900},  // recovery record
      {5, 0x0005, 900, 100 + 4 + 49 + 900},  // recovery record, 64-bit size
      {4, 0x0000, 900, 100 + 4 + 49},        // without ADDSIZE its field is no size
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b(200, 0);
    Put16(b, 2, 49);
    b[4] = c.type;
    Put16(b, 5, c.flags);
    Put32(b, 7, c.addSize);
    ArchiveEntry entry;
    ASSERT_TRUE(Read(b, c.type == 0 ? 0 : 100, entry)) << int(c.type);
    EXPECT_TRUE(entry.Skip);
    EXPECT_EQ(entry.Next, c.next) << int(c.type);
  }
}

TEST(AceReader, TheWalkEnds) {
  Fields f;
  f.type = 6;
  ArchiveEntry entry;
  EXPECT_FALSE(Read(Header(f), 60, entry));  // a type no ACE writes
  // Zeros read as an archive header, which only the start of a file holds.
  EXPECT_FALSE(Read(std::vector<uint8_t>(200, 0), 60, entry));
  // ACE has no end mark: a short read ends the walk only at the end of the bytes.
  const ArchiveWalk walk;
  const std::vector<uint8_t> cut = Header({});
  EXPECT_TRUE(archive_test::Row("ACE").ShortReadEnds(walk, cut.data(), 0));
  EXPECT_FALSE(archive_test::Row("ACE").ShortReadEnds(walk, cut.data(), 25));
}

}  // namespace
