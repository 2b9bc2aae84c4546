// The LZH header reader on byte buffers: levels 0, 1, 2 and 3.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_kinds.h"
#include "archive_test_support.h"
#include "platform/disk.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Assembles LZH headers byte by byte, little-endian, and checks what the reader of the "LZH" row
// makes of them. The level byte at offset 20 selects the layout: levels 0 and 1 carry the name in
// the base header, while levels 2 and 3 carry it in a chain of extended headers. Tests pad the
// bytes to the 200 that the read helper reports by default, then compare name, sizes, time and
// next position. The last two tests cover names that outrun the bytes read and chains of arbitrary
// content.
void Add16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Add32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void AddText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// An extended header of levels 1 and 2: type, data, size of the next one.
void AddExtension(Bytes& b, uint8_t type, const std::string& data, uint16_t nextSize) {
  // The trailing size belongs to the following extension, not to this one; 0 ends the chain. The
  // size of the first extension therefore stands in the base header.
  b.push_back(type);
  AddText(b, data);
  Add16(b, nextSize);
}
// The 3 bytes beyond the data are the type and the 16-bit size of the next extension.
uint16_t ExtensionSize(const std::string& data) { return static_cast<uint16_t>(data.size() + 3); }

// Works on a copy, so the caller's vector keeps its true length for the expected next position. A
// longer header is cut to 200 bytes.
Bytes Padded(Bytes b) {
  b.resize(200, 0);
  return b;
}

// A level-0 header: size, checksum, method, sizes, DOS time, attribute,
// level, name, CRC.
Bytes Level0(const std::string& method, uint32_t packed, uint32_t unpacked, const std::string& name) {
  Bytes b;
  // The size leaves out itself and the checksum, which is why the expected steps add 2. A
  // 15-character name gives 37, and the header takes 39 bytes.
  b.push_back(static_cast<uint8_t>(22 + name.size()));
  b.push_back(0);
  AddText(b, method);
  Add32(b, packed);
  Add32(b, unpacked);
  Add32(b, 0x1B0E4A6F);
  b.push_back(0x20);
  b.push_back(0);
  b.push_back(static_cast<uint8_t>(name.size()));
  AddText(b, name);
  Add16(b, 0xBEEF);
  return b;
}

HeaderResult Read(const Bytes& b, int64_t position, ArchiveEntry& entry, int bytesRead = 200) {
  ArchiveWalk walk;
  ResetEntry(entry);  // as the scanner does before every header
  return archive_test::Row("LZH").ReadEntryHeader(walk, b.data(), bytesRead, position, entry);
}

TEST(LzhReader, TakesALevel0Header) {
  ArchiveEntry entry;
  ASSERT_EQ(Read(Padded(Level0("-lh5-", 40, 100, "DOCS\\README.TXT")), 300, entry), HeaderResult::Entry);
  EXPECT_EQ(entry.Name.view(), "DOCS\\README.TXT");
  EXPECT_EQ(entry.Method.view(), "-lh5-");
  EXPECT_EQ(entry.Time, static_cast<int32_t>(0x1B0E4A6F));
  EXPECT_EQ(entry.Packed, 40);
  EXPECT_EQ(entry.Unpacked, 100);
  EXPECT_EQ(entry.Next, 300 + (22 + 15) + 2 + 40);
}

// Both dashes and the lower case matter for the LArc names, and -lz accepts only s, 4 and 5, while
// -lh takes other letters as well.
TEST(LzhReader, EndsAtAMethodThatIsNotLhNorLarc) {
  const char* methods[] = {"-lz6-", "-lz5x", "-LH5-", "xlh5-"};
  for (const char* method : methods) {
    ArchiveEntry entry;
    EXPECT_EQ(Read(Padded(Level0(method, 1, 1, "A")), 0, entry), HeaderResult::Damaged) << method;
  }
  ArchiveEntry entry;
  EXPECT_EQ(Read(Bytes(200, 0), 0, entry), HeaderResult::End) << "the end mark";
  EXPECT_EQ(Read(Padded(Level0("-lhx-", 1, 1, "A")), 0, entry), HeaderResult::Entry) << "any -lh method";
  for (const char* larc : {"-lzs-", "-lz4-", "-lz5-"}) {
    EXPECT_EQ(Read(Padded(Level0(larc, 1, 1, "A")), 0, entry), HeaderResult::Entry) << larc;
  }
}

TEST(LzhReader, Level1ShowsTheDataSizeAndTheDirectoryInFront) {
  const std::string directory = "SUB\xFFINNER\xFF";
  Bytes b;
  // The 25 bytes are those of the base header without the name: method, sizes, time, attribute,
  // level, name length, CRC, system letter and the size of the first extension.
  b.push_back(static_cast<uint8_t>(25 + 9));  // base header from offset 2, name HELLO.TXT
  b.push_back(0);
  AddText(b, "-lh5-");
  const uint32_t data = 12;
  // The directory extension takes 10 + 3 bytes and the other 2 + 3, so the size field holds 12 +
  // 18 = 30. The reader must take the 18 off again to show 12.
  const uint32_t extensions = ExtensionSize(directory) + ExtensionSize("xx");
  Add32(b, data + extensions);
  Add32(b, 20);
  Add32(b, 0x1B0E4A6F);
  b.push_back(0x20);
  b.push_back(1);
  b.push_back(9);
  AddText(b, "HELLO.TXT");
  Add16(b, 0xBEEF);
  b.push_back('M');
  Add16(b, ExtensionSize(directory));
  AddExtension(b, 0x02, directory, ExtensionSize("xx"));
  AddExtension(b, 0x40, "xx", 0);  // an attribute header, not read
  ArchiveEntry entry;
  ASSERT_EQ(Read(Padded(b), 1000, entry), HeaderResult::Entry);
  // Each 0xFF in the stored directory comes out as a backslash.
  EXPECT_EQ(entry.Name.view(), "SUB\\INNER\\HELLO.TXT");
  EXPECT_EQ(entry.Packed, 12);
  EXPECT_EQ(entry.Unpacked, 20);
  // The stated compressed size already holds the extended headers.
  EXPECT_EQ(entry.Next, 1000 + 34 + 2 + static_cast<int32_t>(data + extensions));
}

TEST(LzhReader, Level1WithoutExtensionsIsReadAsLevel0) {
  Bytes b = Level0("-lh0-", 5, 5, "A.TXT");
  b[20] = 1;
  b.push_back('U');
  Add16(b, 0);
  // Set last, once the system letter and the empty chain are in place: 32 bytes in all give 30.
  b[0] = static_cast<uint8_t>(b.size() - 2);
  ArchiveEntry entry;
  ASSERT_EQ(Read(Padded(b), 0, entry), HeaderResult::Entry);
  EXPECT_EQ(entry.Name.view(), "A.TXT");
  EXPECT_EQ(entry.Packed, 5);
  EXPECT_EQ(entry.Next, static_cast<int32_t>(b.size()) + 5);
}

Bytes Level2(uint32_t packed, const std::string& directory, const std::string& name) {
  Bytes b;
  // The first 26 bytes run through the size of the first extension. With 12 for the name and 13
  // for the directory, the total is 53, while the chain already ends at 51; the step must follow
  // the total.
  const uint16_t total = static_cast<uint16_t>(26 + ExtensionSize(name) + ExtensionSize(directory) + 2);
  Add16(b, total);
  AddText(b, "-lh5-");
  Add32(b, packed);
  Add32(b, 100);
  Add32(b, 1262304000);  // 2010-01-01 00:00:00 UTC
  b.push_back(0x20);
  b.push_back(2);
  Add16(b, 0xBEEF);
  b.push_back('U');
  Add16(b, ExtensionSize(name));
  AddExtension(b, 0x01, name, ExtensionSize(directory));
  AddExtension(b, 0x02, directory, 0);
  Add16(b, 0);  // pads to the total
  return b;
}

TEST(LzhReader, Level2TakesNameDirectoryAndUnixTimeFromItsLayout) {
  const Bytes b = Level2(40,
                         "dir1\xFF"
                         "dir2\xFF",
                         "test1.txt");
  ArchiveEntry entry;
  ASSERT_EQ(Read(Padded(b), 64, entry), HeaderResult::Entry);
  // The directory comes second in the chain but still goes in front of the name.
  EXPECT_EQ(entry.Name.view(), "dir1\\dir2\\test1.txt");
  EXPECT_EQ(entry.Packed, 40);
  EXPECT_EQ(entry.Unpacked, 100);
  EXPECT_EQ(EntryTime(entry), PackedLocalTime(1262304000));
  EXPECT_EQ(entry.Next, 64 + static_cast<int32_t>(b.size()) + 40);
}

TEST(LzhReader, Level3UsesWideSizes) {
  Bytes b;
  // Level 3 opens with the width of its size fields, 4 bytes, instead of a header size; the total
  // comes later, at offset 24.
  Add16(b, 4);
  AddText(b, "-lh5-");
  Add32(b, 36);
  Add32(b, 60);
  Add32(b, 1262304000);
  b.push_back(0x20);
  b.push_back(3);
  Add16(b, 0xBEEF);
  b.push_back('U');
  // Type, five characters and a 4-byte next size make 10, so the header is 32 + 10 = 42 bytes
  // long.
  const uint32_t nameSize = 1 + 5 + 4;
  Add32(b, 32 + nameSize);
  Add32(b, nameSize);
  b.push_back(0x01);
  AddText(b, "file1");
  Add32(b, 0);
  ArchiveEntry entry;
  ASSERT_EQ(Read(Padded(b), 10, entry), HeaderResult::Entry);
  EXPECT_EQ(entry.Name.view(), "file1");
  EXPECT_EQ(entry.Packed, 36);
  EXPECT_EQ(entry.Next, 10 + 42 + 36);
}

TEST(LzhReader, CutsANameAtTheBytesReadButStepsByTheHeaderSize) {
  const Bytes b = Padded(Level0("-lh0-", 3, 3, std::string(200, 'N')));
  ArchiveEntry entry;
  ASSERT_EQ(Read(b, 0, entry), HeaderResult::Entry);
  // The name starts at byte 22, which leaves 200 - 22 = 178 of its characters in the buffer.
  EXPECT_EQ(entry.Name.length(), 178);
  EXPECT_EQ(entry.Next, (22 + 200) % 256 + 2 + 3);  // the size byte holds what it can
}

TEST(LzhReader, SurvivesArbitraryExtensionChains) {
  // A fixed seed makes each run produce the same bytes, so a failing round can be repeated.
  uint32_t seed = 99;
  for (int round = 0; round < 20000; ++round) {
    Bytes b(200);
    for (auto& byte : b) {
      seed = seed * 1103515245 + 12345;
      byte = static_cast<uint8_t>(seed >> 16);
    }
    // Only these three bytes of the method are set, enough to pass as an -lh method; the rest
    // stays arbitrary. The level then cycles through 0 to 3.
    b[2] = '-';
    b[3] = 'l';
    b[4] = 'h';
    b[20] = static_cast<uint8_t>(round % 4);
    ArchiveEntry entry;
    // Runs from 26 to 200, so the cut falls at many places in the base header and the chain.
    const int bytesRead = 26 + round % 175;
    ASSERT_EQ(Read(b, 0, entry, bytesRead), HeaderResult::Entry);
    // Whatever the chain says, the name holds no more than was read.
    ASSERT_LE(entry.Name.length(), bytesRead) << round;
  }
}

}  // namespace
