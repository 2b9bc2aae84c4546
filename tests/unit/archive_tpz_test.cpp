// TPZ entry headers, read from byte buffers.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/archive_kinds.h"
#include "archive_test_support.h"

namespace {

using Header = archive_test::HeaderBytes;

Header TpzHeader(uint8_t method, const char* directory, const char* name, uint32_t unpacked, uint32_t packed,
                 uint32_t time) {
  Header h;
  h.bytes[24] = method;
  h.put32(25, unpacked);
  h.put32(29, packed);
  h.put32(35, time);
  h.field(42, 12, name);
  h.field(55, 67, directory);
  return h;
}

HeaderResult Read(const Header& h, int64_t position, ArchiveEntry& entry, int bytesRead = HeaderBufferSize,
                  int64_t fileLength = NoStatedEnd) {
  ArchiveWalk walk;
  walk.Length = fileLength;
  ResetEntry(entry);  // as the scanner does before every header
  return archive_test::Row("TPZ").ReadEntryHeader(walk, h.bytes.data(), bytesRead, position, entry);
}

TEST(TpzReader, JoinsDirectoryAndNameInUpperCase) {
  const Header h = TpzHeader(1, "SUB\\", "file.txt", 5000, 1234, 0x1B0E4A21);
  ArchiveEntry entry;
  ASSERT_EQ(Read(h, 0, entry), HeaderResult::Entry);
  EXPECT_EQ(std::string(entry.Name.view()), "SUB\\FILE.TXT");
  EXPECT_EQ(std::string(entry.Method.view()), "implo");
  EXPECT_EQ(entry.Unpacked, 5000);
  EXPECT_EQ(entry.Packed, 1234);
  EXPECT_EQ(entry.Time, 0x1B0E4A21);
  EXPECT_EQ(entry.Next, 122 + 1234);
}

TEST(TpzReader, Names) {
  const std::string longDirectory(67, 'D');
  const struct {
    const char* directory;
    const char* name;
    const char* shown;
  } cases[] = {
      {"", "readme", "README"},                        // no directory part
      {"a\\b\\", "x.c", "A\\B\\X.C"},                  // nested directory
      {"SUB\\", "ABCDEFGH.TXT", "SUB\\ABCDEFGH.TXT"},  // name fills its field
      {"DIR\\ OTHER", "ONE TWO", "DIR\\ONE"},          // first blank ends each part
      {longDirectory.c_str(), "F", nullptr},           // directory fills its field
  };
  for (const auto& c : cases) {
    Header h = TpzHeader(0, c.directory, c.name, 1, 1, 0);
    h.bytes[54] = 'Z';  // the byte between the fields belongs to neither
    ArchiveEntry entry;
    ASSERT_EQ(Read(h, 0, entry), HeaderResult::Entry);
    const std::string shown = c.shown ? c.shown : longDirectory + "F";
    EXPECT_EQ(std::string(entry.Name.view()), shown);
  }
}

TEST(TpzReader, MethodNames) {
  const struct {
    uint8_t method;
    const char* text;
  } cases[] = {{0, "inclu"}, {1, "implo"}, {2, "  ?  "}, {255, "  ?  "}};
  for (const auto& c : cases) {
    ArchiveEntry entry;
    ASSERT_EQ(Read(TpzHeader(c.method, "", "A", 1, 1, 0), 0, entry), HeaderResult::Entry);
    EXPECT_EQ(std::string(entry.Method.view()), c.text) << "method " << int(c.method);
  }
}

TEST(TpzReader, WhatAHeaderCannotHoldIsDamage) {
  // No signature: a name with a control byte or packed data larger than the
  // whole file tells bytes that are no header (a file of zeros, another
  // kind renamed). Data that only runs past the end is a cut last entry.
  const struct {
    const char* directory;
    const char* name;
    uint32_t packed;
    HeaderResult result;
  } cases[] = {
      {"SUB\\", "F.TXT", 5000 - 122, HeaderResult::Entry},  // ends with the file
      {"SUB\\", "F.TXT", 5000, HeaderResult::Entry},        // runs past its end: a cut entry
      {"SUB\\", "F.TXT", 5001, HeaderResult::Damaged},      // more than the whole file
      {"SUB\\", "F\x1b[2J", 10, HeaderResult::Damaged},     // an escape in the name
      {"A\r\nB\\", "F.TXT", 10, HeaderResult::Damaged},     // a line end in the directory
      {"\x7f", "F.TXT", 10, HeaderResult::Damaged},
      {"SUB\\", "\x80\xe9.TXT", 10, HeaderResult::Entry},  // code page 437 letters are names
  };
  for (const auto& c : cases) {
    ArchiveEntry entry;
    EXPECT_EQ(Read(TpzHeader(0, c.directory, c.name, 1, c.packed, 0), 0, entry, HeaderBufferSize, 5000), c.result)
        << c.directory << c.name << " packed " << c.packed;
  }
  Header zeros;
  ArchiveEntry entry;
  EXPECT_EQ(Read(zeros, 500, entry), HeaderResult::Damaged);
}

TEST(TpzReader, AShortReadCutsTheDirectoryAtTheBytesRead) {
  // The bytes not read stand as zeros; they are not part of the name.
  Header h = TpzHeader(0, "SUBDIR\\", "f.txt", 1, 1, 0);
  for (int i = 58; i < HeaderBufferSize; ++i) h.bytes[i] = 0;
  ArchiveEntry entry;
  ASSERT_EQ(Read(h, 0, entry, 58), HeaderResult::Entry);
  EXPECT_EQ(std::string(entry.Name.view()), "SUBF.TXT");
}

}  // namespace
