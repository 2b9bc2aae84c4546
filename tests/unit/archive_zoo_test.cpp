// ZOO directory entries, read from byte buffers laid out as zoo writes them.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/archive_kinds.h"
#include "archive_test_support.h"

namespace {

using Entry = archive_test::HeaderBytes;

// Builds an entry whose pointers agree: the data offset is next - packed, so the packed data ends
// where the next entry starts. With next 5000 and packed 400 the data starts at 4600.
Entry ZooEntry(uint8_t method, uint32_t next, const char* name, uint32_t unpacked, uint32_t packed) {
  Entry e;
  e.put32(0, 0xFDC4A7DC);
  e.bytes[4] = 2;
  e.bytes[5] = method;
  e.put32(6, next);
  e.put32(10, next - packed);
  e.put16(14, 0x4192);  // 2012-12-18
  e.put16(16, 0x5DB4);  // 11:45:40
  e.put32(20, unpacked);
  e.put32(24, packed);
  e.text(38, name);
  return e;
}

HeaderResult Read(const Entry& e, int64_t position, ArchiveEntry& entry, int bytesRead = HeaderBufferSize) {
  ArchiveWalk walk;
  ResetEntry(entry);  // as the scanner does before every header
  return archive_test::Row("ZOO").ReadEntryHeader(walk, e.bytes.data(), bytesRead, position, entry);
}

TEST(ZooReader, TakesTheFieldsAndFollowsTheAbsoluteNextPointer) {
  const Entry e = ZooEntry(1, 5000, "notes.txt", 900, 400);
  ArchiveEntry entry;
  ASSERT_EQ(Read(e, 42, entry), HeaderResult::Entry);
  EXPECT_EQ(std::string(entry.Name.view()), "NOTES.TXT");
  EXPECT_EQ(std::string(entry.Method.view()), " Lzw ");
  EXPECT_EQ(entry.Unpacked, 900);
  EXPECT_EQ(entry.Packed, 400);
  // The date word becomes the high half of the packed time, the time word the low half.
  EXPECT_EQ(entry.Time, 0x41925DB4);
  EXPECT_EQ(entry.Next, 5000);  // not relative to the position
  EXPECT_FALSE(entry.Skip);
}

TEST(ZooReader, AWrongTagEndsTheWalk) {
  Entry e = ZooEntry(0, 100, "A", 1, 1);
  // One differing byte of the four is enough to refuse the header.
  e.bytes[3] = 0xFE;
  ArchiveEntry entry;
  EXPECT_EQ(Read(e, 42, entry), HeaderResult::Damaged);
}

// An unknown method shows its number right-aligned in four columns after a question mark, which
// keeps the text five characters wide: 2 gets three blanks before it, 17 two, 255 one.
TEST(ZooReader, MethodNames) {
  const struct {
    uint8_t method;
    const char* text;
  } cases[] = {{0, "Store"}, {1, " Lzw "}, {2, "?   2"}, {17, "?  17"}, {255, "? 255"}};
  for (const auto& c : cases) {
    ArchiveEntry entry;
    ASSERT_EQ(Read(ZooEntry(c.method, 100, "A", 1, 1), 42, entry), HeaderResult::Entry);
    EXPECT_EQ(std::string(entry.Method.view()), c.text) << "method " << int(c.method);
  }
}

TEST(ZooReader, DeletedEntriesAreListedLikeTheOthers) {
  Entry e = ZooEntry(0, 300, "gone.doc", 10, 10);
  // Byte 30 marks the entry as deleted; neither the result nor the step to the next entry depends
  // on it.
  e.bytes[30] = 1;
  ArchiveEntry entry;
  ASSERT_EQ(Read(e, 100, entry), HeaderResult::Entry);
  EXPECT_EQ(std::string(entry.Name.view()), "GONE.DOC");
  EXPECT_EQ(entry.Next, 300);
}

TEST(ZooReader, UpperCasesOnlyTheLettersAToZ) {
  ArchiveEntry entry;
  // The byte 0x84 lies outside ASCII and must come through unchanged, while the x after it is
  // raised.
  ASSERT_EQ(Read(ZooEntry(0, 300, "a-b_9~z.\x84x", 1, 1), 42, entry), HeaderResult::Entry);
  EXPECT_EQ(std::string(entry.Name.view()), "A-B_9~Z.\x84X");
}

TEST(ZooReader, TheEntryClosingTheChainHasNoNameAndPointsNowhere) {
  ArchiveEntry entry;
  // The name decides here: both calls pass a Next of 0, and only the nameless one gives End.
  EXPECT_EQ(Read(ZooEntry(0, 0, "", 0, 0), 188, entry), HeaderResult::End);
  // With a name it is an entry, listed; the scanner then ends the walk at
  // its Next of 0, which does not lead forward.
  ASSERT_EQ(Read(ZooEntry(0, 0, "LAST.TXT", 0, 0), 188, entry), HeaderResult::Entry);
  EXPECT_EQ(entry.Next, 0);
}

TEST(ZooReader, NameWithoutZeroIsCutAtTheBytesRead) {
  Entry e = ZooEntry(0, 300, "", 1, 1);
  // No zero ends this name, so only bytesRead can: 50 - 38 leaves 12 letters.
  for (int i = 38; i < HeaderBufferSize; ++i) e.bytes[i] = 'q';
  ArchiveEntry entry;
  ASSERT_EQ(Read(e, 0, entry, 50), HeaderResult::Entry);
  EXPECT_EQ(std::string(entry.Name.view()), std::string(12, 'Q'));
}

}  // namespace
