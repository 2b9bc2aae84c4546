// StuffIt 1.5 file headers, read from byte buffers with big-endian fields.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/archive_kinds.h"
#include "archive_test_support.h"

namespace {

using FileHeader = archive_test::HeaderBytes;

FileHeader SitHeader(uint8_t rsrcMethod, uint8_t dataMethod, const char* name, uint32_t rsrcLength, uint32_t dataLength,
                     uint32_t rsrcPacked, uint32_t dataPacked) {
  FileHeader h;
  h.bytes[0] = rsrcMethod;
  h.bytes[1] = dataMethod;
  h.bytes[2] = static_cast<uint8_t>(std::strlen(name));
  h.text(3, name);
  h.text(66, "TEXTttxt");
  h.putBigEndian32(76, 0xB5A1C2D3);  // creation and modification dates, never shown
  h.putBigEndian32(80, 0xB5A1C2D4);
  h.putBigEndian32(84, rsrcLength);
  h.putBigEndian32(88, dataLength);
  h.putBigEndian32(92, rsrcPacked);
  h.putBigEndian32(96, dataPacked);
  return h;
}

HeaderResult Read(const FileHeader& h, int64_t position, ArchiveEntry& entry, ArchiveWalk walk = {},
                  int bytesRead = HeaderBufferSize) {
  ResetEntry(entry);  // as the scanner does before every header
  return archive_test::Row("SIT").ReadEntryHeader(walk, h.bytes.data(), bytesRead, position, entry);
}

// The bytes of 0x00010203 all differ, so a wrong byte order would show in the sum. The step is 150
// + 112 + 768 = 1030.
TEST(SitReader, SumsBothForksAndShowsNoDate) {
  const FileHeader h = SitHeader(2, 2, "Read Me", 0x00010203, 0x00000500, 0x00000100, 0x00000200);
  ArchiveEntry entry;
  ASSERT_EQ(Read(h, 150, entry), HeaderResult::Entry);
  EXPECT_EQ(std::string(entry.Name.view()), "Read Me");  // as stored, not upper-cased
  EXPECT_EQ(entry.Unpacked, 0x00010203 + 0x500);
  EXPECT_EQ(entry.Packed, 0x100 + 0x200);
  EXPECT_EQ(entry.Time, 0);
  EXPECT_EQ(entry.Next, 150 + 112 + 0x300);
}

TEST(SitReader, MethodIsTheResourceForksUnlessThatIsZero) {
  const struct {
    uint8_t rsrc, data;
    const char* text;
  } cases[] = {{0, 0, "Stord"},  {0, 2, " LZW "},  {2, 0, " LZW "},  {2, 13, " LZW "},
               {13, 2, "?????"}, {0, 13, "?????"}, {13, 0, "?????"}, {32, 32, "?????"}};
  for (const auto& c : cases) {
    ArchiveEntry entry;
    ASSERT_EQ(Read(SitHeader(c.rsrc, c.data, "F", 0, 1, 0, 1), 22, entry), HeaderResult::Entry);
    EXPECT_EQ(std::string(entry.Method.view()), c.text) << int(c.rsrc) << "/" << int(c.data);
  }
}

TEST(SitReader, ANameLengthAbove63IsCutAt63) {
  FileHeader h = SitHeader(0, 0, "", 0, 0, 0, 0);
  h.bytes[2] = 200;
  for (int i = 3; i < 66; ++i) h.bytes[i] = 'n';
  h.bytes[66] = 'X';  // the file type, not part of the name
  ArchiveEntry entry;
  ASSERT_EQ(Read(h, 22, entry), HeaderResult::Entry);
  EXPECT_EQ(std::string(entry.Name.view()), std::string(63, 'n'));
  EXPECT_EQ(entry.Next, 22 + 112);  // the length byte plays no part in the step
}

TEST(SitReader, AHeaderAtOrBeyondTheArchivesEndEndsTheWalk) {
  const FileHeader h = SitHeader(0, 0, "F", 0, 1, 0, 1);
  ArchiveWalk walk;
  walk.End = 1000;
  ArchiveEntry entry;
  EXPECT_EQ(Read(h, 1000 - 112 - 1, entry, walk), HeaderResult::Entry);
  EXPECT_EQ(Read(h, 1000, entry, walk), HeaderResult::End);
  EXPECT_EQ(Read(h, 1100, entry, walk), HeaderResult::End);
}

TEST(SitReader, AHeaderNoStuffItWritesIsDamage) {
  ArchiveWalk stated;
  stated.End = 1000;
  ArchiveWalk unstated;
  unstated.Length = 5000;
  const struct {
    const char* name;
    uint32_t rsrcPacked, dataPacked;
    const ArchiveWalk& walk;
    HeaderResult result;
  } cases[] = {
      {"Read Me", 100, 766, stated, HeaderResult::Entry},         // ends at the stated length
      {"Read Me", 100, 767, stated, HeaderResult::Damaged},       // beyond it
      {"Read Me", 0xFFFFFFFF, 2, stated, HeaderResult::Damaged},  // a sum past 32 bits
      {"Read Me", 2000, 3000, unstated, HeaderResult::Entry},     // no length stated: the whole file
      {"Read Me", 2000, 3001, unstated, HeaderResult::Damaged},
      {"Bad\x1b]0;x\x07", 0, 1, stated, HeaderResult::Damaged},  // controls in the name
      {"Icon\r", 0, 1, stated, HeaderResult::Entry},             // a folder's custom icon file
  };
  for (const auto& c : cases) {
    ArchiveEntry entry;
    EXPECT_EQ(Read(SitHeader(0, 0, c.name, 0, 1, c.rsrcPacked, c.dataPacked), 22, entry, c.walk), c.result)
        << c.name << " " << c.rsrcPacked << "+" << c.dataPacked;
  }
  FileHeader nul = SitHeader(0, 0, "A B", 0, 0, 0, 0);
  nul.bytes[4] = 0;
  ArchiveEntry entry;
  EXPECT_EQ(Read(nul, 22, entry), HeaderResult::Damaged);
}

TEST(SitReader, AShortReadGivesZeroForTheFieldsNotRead) {
  const FileHeader h = SitHeader(0, 0, "Short name", 5, 6, 7, 8);
  ArchiveEntry entry;
  // Eight bytes leave five for the name, though its length byte says 10. The lengths are in the
  // buffer but beyond the count; if used, they would give 11 unpacked and a step 15 bytes longer.
  ASSERT_EQ(Read(h, 22, entry, {}, 8), HeaderResult::Entry);
  EXPECT_EQ(std::string(entry.Name.view()), "Short");
  EXPECT_EQ(entry.Unpacked, 0);
  EXPECT_EQ(entry.Next, 22 + 112);
}

}  // namespace
