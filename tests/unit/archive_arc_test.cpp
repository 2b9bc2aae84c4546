// ARC and PAK entry headers, read from byte buffers laid out as arc writes them.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/archive_kinds.h"
#include "archive_test_support.h"

namespace {

using Header = archive_test::HeaderBytes;

// One entry: marker, method, name, packed, date, time, unpacked.
Header ArcHeader(uint8_t method, const char* name, uint32_t packed, uint16_t date, uint16_t time, uint32_t unpacked) {
  Header h;
  h.bytes[0] = 0x1A;
  h.bytes[1] = method;
  h.text(2, name);
  h.put32(15, packed);
  h.put16(19, date);
  h.put16(21, time);
  h.put32(25, unpacked);
  return h;
}

HeaderResult Read(const Header& h, int64_t position, ArchiveEntry& entry, int bytesRead = HeaderBufferSize) {
  ArchiveWalk walk;
  ResetEntry(entry);  // as the scanner does before every header
  return archive_test::Row("ARC").ReadEntryHeader(walk, h.bytes.data(), bytesRead, position, entry);
}

TEST(ArcReader, TakesTheFieldsOfAFullHeader) {
  const Header h = ArcHeader(8, "README.TXT", 100, 0x1B0E, 0x4A21, 250);
  ArchiveEntry entry;
  ASSERT_EQ(Read(h, 1000, entry), HeaderResult::Entry);
  EXPECT_EQ(std::string(entry.Name.view()), "README.TXT");
  EXPECT_EQ(std::string(entry.Method.view()), "Crun4");
  EXPECT_EQ(entry.Packed, 100);
  EXPECT_EQ(entry.Unpacked, 250);
  EXPECT_EQ(entry.Time, 0x1B0E4A21);
  EXPECT_FALSE(entry.Skip);
  EXPECT_EQ(entry.Next, 1000 + 29 + 100);
}

TEST(ArcReader, MethodOneHasTheOldShortHeaderWithoutUnpackedSize) {
  // Bytes 25 on already belong to the next entry; they must not be the size.
  const Header h = ArcHeader(1, "OLD.COM", 40, 0x1000, 0, 0xDEADBEEF);
  ArchiveEntry entry;
  ASSERT_EQ(Read(h, 0, entry), HeaderResult::Entry);
  EXPECT_EQ(std::string(entry.Method.view()), "Stor1");
  EXPECT_EQ(entry.Unpacked, 40);
  EXPECT_EQ(entry.Packed, 40);
  EXPECT_EQ(entry.Next, 25 + 40);
}

// Method 0 is the end mark; a header without the 0x1A marker is damage
// whatever its method.
TEST(ArcReader, EndMarkAndMissingMarkerEndTheWalk) {
  const struct {
    uint8_t marker, method;
    HeaderResult entry;
  } cases[] = {{0x1A, 0, HeaderResult::End},
               {0x00, 2, HeaderResult::Damaged},
               {0x1B, 8, HeaderResult::Damaged},
               {'A', 'r', HeaderResult::Damaged},
               {0x1A, 2, HeaderResult::Entry}};
  for (const auto& c : cases) {
    Header h = ArcHeader(c.method, "A", 1, 0, 0, 1);
    h.bytes[0] = c.marker;
    ArchiveEntry entry;
    EXPECT_EQ(Read(h, 62, entry), c.entry) << int(c.marker) << " " << int(c.method);
  }
}

TEST(ArcReader, MethodNames) {
  const struct {
    uint8_t method;
    const char* text;
  } cases[] = {{1, "Stor1"}, {2, "Stor2"}, {3, "Packd"}, {4, "Squzd"},  {5, "Crun1"},  {6, "Crun2"},
               {7, "Crun3"}, {8, "Crun4"}, {9, "Sqash"}, {10, "  ?  "}, {11, "  ?  "}, {255, "  ?  "}};
  for (const auto& c : cases) {
    ArchiveEntry entry;
    ASSERT_EQ(Read(ArcHeader(c.method, "A", 1, 0, 0, 1), 0, entry), HeaderResult::Entry);
    EXPECT_EQ(std::string(entry.Method.view()), c.text) << "method " << int(c.method);
  }
}

TEST(ArcReader, NameWithoutZeroIsCutAtTheBytesRead) {
  Header h = ArcHeader(2, "", 0, 0, 0, 0);
  for (int i = 2; i < HeaderBufferSize; ++i) h.bytes[i] = 'N';
  ArchiveEntry entry;
  ASSERT_EQ(Read(h, 0, entry, 40), HeaderResult::Entry);
  EXPECT_EQ(std::string(entry.Name.view()), std::string(38, 'N'));
}

TEST(ArcReader, SizesAreUnsignedAndNextIsFormedIn64Bits) {
  // A sum beyond 32 bits lies beyond the file, where a read ends the walk.
  const Header h = ArcHeader(2, "BAD", 0x7FFFFFF0, 0, 0, 0);
  ArchiveEntry entry;
  ASSERT_EQ(Read(h, 0x100, entry), HeaderResult::Entry);
  EXPECT_EQ(entry.Next, int64_t{0x100} + 29 + 0x7FFFFFF0);
  const Header large = ArcHeader(2, "BIG", 0xFFFFFF00, 0, 0, 0xC0000000);
  ASSERT_EQ(Read(large, 0x200, entry), HeaderResult::Entry);
  EXPECT_EQ(entry.Packed, 0xFFFFFF00u);
  EXPECT_EQ(entry.Unpacked, 0xC0000000u);
  EXPECT_EQ(entry.Next, int64_t{0x200} + 29 + 0xFFFFFF00);
}

}  // namespace
