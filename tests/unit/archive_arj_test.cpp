// The ARJ header reader on byte buffers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_kinds.h"
#include "archive_test_support.h"
#include "platform/disk.h"

namespace {

using archive_test::Put16;
using archive_test::Put32;

// Builds a 200-byte ARJ header from a few fields, runs the reader of the "ARJ" row over it, and
// checks the entry and the step to the next header. Tests vary the fields or the finished bytes;
// the read helper then starts from a fresh walk and a reset entry, so no result leans on an
// earlier read. Expected positions are written as sums, so that their parts can be matched with
// the layout built here.
struct Fields {
  uint8_t method = 0;
  uint8_t fileType = 0;
  uint8_t hostOs = 0;
  uint8_t firstHeaderSize = 30;
  uint32_t time = 0x1B0E4A6F;
  uint32_t packed = 40;
  uint32_t unpacked = 100;
  std::string name = "DOCS\\NOTES.DOC";
};

std::vector<uint8_t> Header(const Fields& f) {
  std::vector<uint8_t> b(200, 0);
  Put16(b, 0, 60000);
  // The first header starts at byte 4 and the name follows it: at byte 34 for a size of 30, at
  // byte 50 for 46.
  const size_t nameAt = 4 + size_t{f.firstHeaderSize};
  // The size counts from byte 4 and takes the whole name, even where the loop below cuts it at the
  // end of the buffer.
  Put16(b, 2, static_cast<uint16_t>(f.firstHeaderSize + f.name.size() + 2));  // name, its zero, empty comment
  b[4] = f.firstHeaderSize;
  b[7] = f.hostOs;
  b[9] = f.method;
  b[10] = f.fileType;
  Put32(b, 12, f.time);
  Put32(b, 16, f.packed);
  Put32(b, 20, f.unpacked);
  for (size_t i = 0; i < f.name.size() && nameAt + i < b.size(); ++i) b[nameAt + i] = static_cast<uint8_t>(f.name[i]);
  return b;
}

HeaderResult Read(const std::vector<uint8_t>& b, int64_t position, ArchiveEntry& entry, int bytesRead = 200) {
  ArchiveWalk walk;
  ResetEntry(entry);  // as the scanner does before every header
  return archive_test::Row("ARJ").ReadEntryHeader(walk, b.data(), bytesRead, position, entry);
}

TEST(ArjReader, TakesAFileHeader) {
  ArchiveEntry entry;
  ASSERT_EQ(Read(Header({}), 500, entry), HeaderResult::Entry);
  EXPECT_EQ(entry.Name.view(), "DOCS\\NOTES.DOC");
  EXPECT_EQ(entry.Method.view(), "Store");
  EXPECT_EQ(entry.Time, static_cast<int32_t>(0x1B0E4A6F));
  EXPECT_EQ(entry.Unpacked, 100);
  EXPECT_EQ(entry.Packed, 40);
  EXPECT_FALSE(entry.Skip);
  // Basic header size (30 + 14 + 2), the 10 bytes around it, the data.
  EXPECT_EQ(entry.Next, 500 + 46 + 10 + 40);
}

// The packed field keeps its default of 40, so a reader that added it would step to 90 instead of
// 50.
TEST(ArjReader, SkipsTheMainHeaderAndStepsOverItWithoutItsSizes) {
  Fields main;
  main.fileType = 2;
  main.name = "DATA.ARJ";
  ArchiveEntry entry;
  ASSERT_EQ(Read(Header(main), 0, entry), HeaderResult::Entry);
  EXPECT_TRUE(entry.Skip);
  EXPECT_EQ(entry.Next, 30 + 8 + 2 + 10);
}

// The last character is '0' plus the method, so 10 gives the colon that follows '9' in ASCII.
TEST(ArjReader, NamesTheMethods) {
  const struct {
    uint8_t method;
    const char* name;
  } cases[] = {{0, "Store"}, {1, "Met.1"}, {4, "Met.4"}, {9, "Met.9"}, {10, "Met.:"}};
  for (const auto& c : cases) {
    Fields f;
    f.method = c.method;
    ArchiveEntry entry;
    ASSERT_EQ(Read(Header(f), 0, entry), HeaderResult::Entry);
    EXPECT_EQ(entry.Method.view(), c.name);
  }
}

TEST(ArjReader, FindsTheNameBehindAWiderFirstHeader) {
  Fields f;
  f.firstHeaderSize = 46;  // later versions add access and creation dates
  f.name = "TEST1.XML";
  ArchiveEntry entry;
  ASSERT_EQ(Read(Header(f), 0, entry), HeaderResult::Entry);
  EXPECT_EQ(entry.Name.view(), "TEST1.XML");
  EXPECT_EQ(entry.Next, 46 + 9 + 2 + 10 + 40);
}

TEST(ArjReader, ConvertsTheUnixTimeOfAUnixHost) {
  Fields f;
  f.hostOs = 2;
  f.time = 1223329852;  // 2008-10-06 21:50:52 UTC
  ArchiveEntry entry;
  ASSERT_EQ(Read(Header(f), 0, entry), HeaderResult::Entry);
  EXPECT_EQ(EntryTime(entry), PackedLocalTime(1223329852));
  f.hostOs = 1;  // any other host keeps the packed DOS time
  ASSERT_EQ(Read(Header(f), 0, entry), HeaderResult::Entry);
  EXPECT_EQ(EntryTime(entry), static_cast<int32_t>(1223329852));
}

TEST(ArjReader, EndsWithoutItsHeaderId) {
  auto b = Header({});
  Put16(b, 0, 60001);
  ArchiveEntry entry;
  EXPECT_EQ(Read(b, 0, entry), HeaderResult::Damaged);
}

TEST(ArjReader, CutsANameWithoutItsZeroAtTheBytesRead) {
  Fields f;
  f.name = std::string(170, 'N');
  ArchiveEntry entry;
  ASSERT_EQ(Read(Header(f), 0, entry), HeaderResult::Entry);
  // The name fills the buffer from byte 34 with no zero behind it: 166 characters here, 40 - 34 =
  // 6 below.
  EXPECT_EQ(entry.Name.length(), 200 - 34);
  ASSERT_EQ(Read(Header(f), 0, entry, 40), HeaderResult::Entry);
  EXPECT_EQ(entry.Name.length(), 6);
}

}  // namespace
