// The ZIP local-header reader on byte buffers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_kinds.h"
#include "archive_test_support.h"

namespace {

using archive_test::Put16;
using archive_test::Put32;

// A local header as zip writes it, padded to the 200 bytes the scanner reads.
std::vector<uint8_t> LocalHeader(uint16_t method, uint32_t packed, uint32_t unpacked, const std::string& name,
                                 uint16_t extra = 0, uint16_t flags = 0) {
  std::vector<uint8_t> b(200, 0);
  Put32(b, 0, 0x04034B50);
  Put16(b, 6, flags);
  Put16(b, 8, method);
  Put16(b, 10, 0x4A6F);  // 09:19:30
  Put16(b, 12, 0x1B0E);  // 1993-08-14
  Put32(b, 18, packed);
  Put32(b, 22, unpacked);
  Put16(b, 26, static_cast<uint16_t>(name.size()));
  Put16(b, 28, extra);
  for (size_t i = 0; i < name.size() && 30 + i < b.size(); ++i) b[30 + i] = static_cast<uint8_t>(name[i]);
  return b;
}

HeaderResult Read(const std::vector<uint8_t>& b, int64_t position, ArchiveEntry& entry, int bytesRead = 200) {
  ArchiveWalk walk;   // no handle: the central directory is out of reach
  ResetEntry(entry);  // as the scanner does before every header
  return archive_test::Row("ZIP").ReadEntryHeader(walk, b.data(), bytesRead, position, entry);
}

TEST(ZipReader, TakesTheLocalHeaderFields) {
  ArchiveEntry entry;
  ASSERT_EQ(Read(LocalHeader(8, 40, 100, "DOCS/NOTES.DOC", 5), 1000, entry), HeaderResult::Entry);
  EXPECT_EQ(entry.Name.view(), "DOCS/NOTES.DOC");
  EXPECT_EQ(entry.Method.view(), "Defla");
  EXPECT_EQ(entry.Time, static_cast<int32_t>(0x1B0E4A6F));
  EXPECT_EQ(entry.Packed, 40);
  EXPECT_EQ(entry.Unpacked, 100);
  EXPECT_FALSE(entry.Skip);
  EXPECT_EQ(entry.Next, 1000 + 30 + 14 + 5 + 40);
}

TEST(ZipReader, NamesEveryMethod) {
  const struct {
    uint16_t method;
    const char* name;
  } cases[] = {{0, "Stord"}, {1, "Shrun"}, {2, "Redu1"}, {3, "Redu2"},  {4, "Redu3"},  {5, "Redu4"},    {6, "Implo"},
               {7, "Token"}, {8, "Defla"}, {9, "    9"}, {12, "   12"}, {99, "   99"}, {65535, "65535"}};
  for (const auto& c : cases) {
    ArchiveEntry entry;
    ASSERT_EQ(Read(LocalHeader(c.method, 1, 1, "A"), 0, entry), HeaderResult::Entry);
    EXPECT_EQ(entry.Method.view(), c.name) << c.method;
  }
}

TEST(ZipReader, EndsAtTheCentralDirectoryOrWithoutPK) {
  ArchiveEntry entry;
  auto central = LocalHeader(0, 0, 0, "A");
  Put32(central, 0, 0x02014B50);
  EXPECT_EQ(Read(central, 0, entry), HeaderResult::End);
  auto junk = LocalHeader(0, 0, 0, "A");
  junk[1] = 'Q';
  EXPECT_EQ(Read(junk, 0, entry), HeaderResult::Damaged);
  // The end records of an archive without entries end it too.
  for (const uint32_t end : {0x06054B50u, 0x06064B50u}) {
    auto record = LocalHeader(0, 0, 0, "A");
    Put32(record, 0, end);
    EXPECT_EQ(Read(record, 0, entry), HeaderResult::End);
  }
  // Any other "PK" record is read as a header.
  auto other = LocalHeader(0, 0, 0, "A");
  Put32(other, 0, 0x08074B50);
  EXPECT_EQ(Read(other, 0, entry), HeaderResult::Entry);
}

TEST(ZipReader, CutsANameAtTheBytesReadButStepsByItsStatedLength) {
  const std::string longName(180, 'N');
  ArchiveEntry entry;
  ASSERT_EQ(Read(LocalHeader(0, 7, 7, longName), 0, entry), HeaderResult::Entry);
  EXPECT_EQ(entry.Name.length(), 170);
  EXPECT_EQ(entry.Next, 30 + 180 + 7);
  ASSERT_EQ(Read(LocalHeader(0, 7, 7, "SHORTER.TXT"), 0, entry, 35), HeaderResult::Entry);
  EXPECT_EQ(entry.Name.view(), "SHORT");
}

TEST(ZipReader, MarkedSizesWithoutAZip64FieldStayAsStored) {
  ArchiveEntry entry;
  ASSERT_EQ(Read(LocalHeader(0, 0xFFFFFFFF, 0xFFFFFFFF, "BIG"), 100, entry), HeaderResult::Entry);
  EXPECT_EQ(entry.Packed, 0xFFFFFFFFu);
  EXPECT_EQ(entry.Unpacked, 0xFFFFFFFFu);
  EXPECT_EQ(entry.Next, 100 + 30 + 3 + int64_t{0xFFFFFFFF});
}

void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v));
  Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// A local header named "Z" whose extra field holds a 9-byte field of another
// kind, then the Zip64 field with the given values.
std::vector<uint8_t> Zip64Header(uint32_t packed, uint32_t unpacked, std::vector<uint64_t> values) {
  const uint16_t zip64Size = static_cast<uint16_t>(8 * values.size());
  auto b = LocalHeader(0, packed, unpacked, "Z", static_cast<uint16_t>(4 + 9 + 4 + zip64Size));
  Put16(b, 31, 0x5455);  // a time field first
  Put16(b, 33, 9);
  Put16(b, 44, 1);
  Put16(b, 46, zip64Size);
  for (size_t k = 0; k < values.size(); ++k) Put64(b, 48 + 8 * k, values[k]);
  return b;
}

TEST(ZipReader, TakesMarkedSizesFromTheZip64Field) {
  constexpr uint32_t Mark = 0xFFFFFFFF;
  constexpr int64_t At = 1000;
  constexpr int64_t TwoValues = 30 + 1 + 4 + 9 + 4 + 16;  // the header's size with two values
  const uint64_t big = (uint64_t{5} << 30) + 3;
  const struct {
    const char* what;
    std::vector<uint8_t> header;
    int bytesRead;
    uint64_t packed, unpacked;
    int64_t next;
  } cases[] = {
      {"both marked", Zip64Header(Mark, Mark, {big, 7}), 200, 7, big, At + TwoValues + 7},
      {"above 4 GiB", Zip64Header(Mark, Mark, {7, big}), 200, big, 7, At + TwoValues + static_cast<int64_t>(big)},
      // A local field holds both sizes; only the marked one is taken.
      {"packed marked", Zip64Header(Mark, 9, {5, 6}), 200, 6, 9, At + TwoValues + 6},
      // A field of the marked value alone, as the central directory writes it.
      {"alone", Zip64Header(Mark, 9, {6}), 200, 6, 9, At + TwoValues - 8 + 6},
      {"field cut by the bytes read", Zip64Header(Mark, Mark, {5, 6}), 60, Mark, Mark, At + TwoValues + Mark},
      {"beyond 63 bits", Zip64Header(Mark, Mark, {1, ~uint64_t{0}}), 200, INT64_MAX, 1, INT64_MAX},
  };
  for (const auto& c : cases) {
    ArchiveEntry entry;
    ASSERT_EQ(Read(c.header, At, entry, c.bytesRead), HeaderResult::Entry) << c.what;
    EXPECT_EQ(entry.Packed, c.packed) << c.what;
    EXPECT_EQ(entry.Unpacked, c.unpacked) << c.what;
    EXPECT_EQ(entry.Next, c.next) << c.what;
  }
}

TEST(ZipReader, NextIsFormedBeyond32Bits) {
  ArchiveEntry entry;
  ASSERT_EQ(Read(LocalHeader(0, 0x7FFFFFF0, 1, "A", 0xFFFF), 0x7FFFFF00, entry), HeaderResult::Entry);
  EXPECT_EQ(entry.Next, int64_t{0x7FFFFF00} + 30 + 1 + 0xFFFF + 0x7FFFFFF0);
}

TEST(ZipReader, SurvivesArbitraryBytes) {
  uint32_t seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> b(200);
    for (auto& byte : b) {
      seed = seed * 1103515245 + 12345;
      byte = static_cast<uint8_t>(seed >> 16);
    }
    b[0] = 'P';
    b[1] = 'K';
    b[6] = static_cast<uint8_t>(b[6] | 8);  // sizes behind the data, without a handle to look them up
    ArchiveEntry entry;
    const int bytesRead = 26 + round % 175;
    Read(b, round, entry, bytesRead);
    EXPECT_LE(entry.Name.length(), bytesRead > 30 ? bytesRead - 30 : 0);
  }
}

}  // namespace
