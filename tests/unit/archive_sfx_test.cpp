// Self-extracting programs: the image size of the "MZ" header and the kind
// chosen for the appended data.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "archive/self_extractor.h"

namespace {

// Checks the image size worked out from a DOS program's "MZ" header, and the archive kind and
// start position chosen for the data appended to it. ImageSizeOf gets a header from ExeHeader
// alone, while ChooseSelfExtractorKind gets the program's first bytes, the bytes at the image's
// end with their count, and that end's position. The position is passed in as 1000 or 512, so it
// need not agree with the page counts in the header.
std::vector<uint8_t> ExeHeader(const char* signature, uint16_t lastPage, uint16_t pages, int size = 200) {
  std::vector<uint8_t> b(static_cast<size_t>(size), 0);
  b[0] = static_cast<uint8_t>(signature[0]);
  b[1] = static_cast<uint8_t>(signature[1]);
  b[2] = static_cast<uint8_t>(lastPage);
  b[3] = static_cast<uint8_t>(lastPage >> 8);
  b[4] = static_cast<uint8_t>(pages);
  b[5] = static_cast<uint8_t>(pages >> 8);
  return b;
}

// The last page counts only by its used bytes: 3 pages with 100 in the last give 2 * 512 + 100 =
// 1124. A last-page count of 0 stands for a full page, hence 3 * 512 = 1536.
TEST(SelfExtractor, ImageSizeFromThePageCounts) {
  const struct {
    const char* signature;
    uint16_t lastPage, pages;
    int bytes;
    int32_t imageSize;
  } cases[] = {
      {"MZ", 100, 3, 28, 1124},
      {"MZ", 0, 3, 28, 1536},
      {"MZ", 5, 0, 28, 65535 * 512 + 5},  // 0 pages less one wraps in 16 bits
      {"MZ", 0, 0, 28, 0},
      {"ZM", 100, 3, 28, 0},
      {"MZ", 100, 3, 27, 0},  // a header cut short describes nothing
  };
  for (const auto& c : cases) {
    const auto header = ExeHeader(c.signature, c.lastPage, c.pages, c.bytes);
    EXPECT_EQ(ImageSizeOf(header.data(), c.bytes), c.imageSize) << c.signature << " " << c.lastPage << " " << c.pages;
  }
}

struct KindCase {
  const char* marks;  // written into the first 200 bytes of the program
  // The vector's size is passed on as the number of bytes read, so an empty one means that nothing
  // follows the image.
  std::vector<uint8_t> atImageEnd;
  const char* arcType;
  int32_t start;
};

// An RJSX mark alone puts the start at 1000 + 2, even over ZIP or LZH data. Without a mark the
// start follows the bytes 60 EA: at offset 0 it is 1000, at offset 2 it is 1002.
TEST(SelfExtractor, ChoosesTheKindByMarkThenByTheDataAtTheImageEnd) {
  const std::vector<uint8_t> lzh = {0x20, 0x00, '-', 'l', 'h', '5', '-'};
  const std::vector<uint8_t> arjAtEnd = {0x60, 0xEA, 0x30, 0x00};
  const std::vector<uint8_t> arjBehind = {0x00, 0x00, 0x60, 0xEA};
  const std::vector<uint8_t> zip = {'P', 'K', 3, 4};
  const KindCase cases[] = {
      {"LHA's SFX Vemka", zip, "LZH", 1000},
      {"RJSX", zip, "ARJ", 1002},
      {"RJSX then Vemka", zip, "LZH", 1000},  // both marks: LZH wins
      {"vemka rjsx", zip, "ZIP", 1000},       // marks are case-sensitive
      {"", lzh, "LZH", 1000},                 // a DOS LHA self-extractor without marks
      {"", arjAtEnd, "ARJ", 1000},
      {"", arjBehind, "ARJ", 1002},
      {"", zip, "ZIP", 1000},
      {"", {}, "ZIP", 1000},
      {"RJSX", lzh, "ARJ", 1002},  // a mark decides before the data
  };
  for (const auto& c : cases) {
    auto program = ExeHeader("MZ", 0, 2);
    // Copied without the closing zero. The longest mark text has 15 characters and ends at 165,
    // inside the 200 bytes.
    std::memcpy(program.data() + 150, c.marks, std::strlen(c.marks));
    std::vector<uint8_t> end = c.atImageEnd;
    end.resize(200, 0);
    const int endRead = static_cast<int>(c.atImageEnd.size());
    // These kinds must come out the same whether or not the kinds beyond DOS are allowed.
    for (const bool beyondDosKinds : {false, true}) {
      const SelfExtractorKind kind = ChooseSelfExtractorKind(program.data(), end.data(), endRead, 1000, beyondDosKinds);
      EXPECT_STREQ(kind.ArcType, c.arcType) << c.marks;
      EXPECT_EQ(kind.Start, c.start) << c.marks;
    }
  }
}

// Takes a view because the RAR and ACE samples contain zero bytes, at which a plain C string would
// end; their callers state the length.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The bytes at the image's end holding lead, then the archive's first bytes.
std::vector<uint8_t> Behind(std::string_view lead, const std::vector<uint8_t>& archive) {
  std::vector<uint8_t> bytes = Bytes(lead);
  bytes.insert(bytes.end(), archive.begin(), archive.end());
  return bytes;
}

// A RAR start lies behind its marker of 7 bytes, or 8 for RAR 5: with 16 bytes of padding, 1000 +
// 16 + 7 = 1023. An ACE start is that of the header, 7 bytes before the "**ACE**" signature, so
// 100 blanks give 1100.
TEST(SelfExtractor, FindsARarOrAceArchiveAmongTheBytesAtTheImageEnd) {
  const std::vector<uint8_t> rar = Bytes(std::string_view("Rar!\x1A\x07\x00\x33\x92", 9));
  const std::vector<uint8_t> rar5 = Bytes(std::string_view("Rar!\x1A\x07\x01\x00", 8));
  const std::vector<uint8_t> ace = Bytes(std::string_view("\x12\x34\x2F\x00\x00\x00\x80**ACE**", 14));
  const struct {
    const char* name;
    std::vector<uint8_t> atImageEnd;
    const char* arcType;  // with the beyond-DOS kinds; without them always "ZIP" from 1000
    int64_t start;
    uint8_t layout;
  } cases[] = {
      {"RAR at the end", rar, "RAR", 1007, RarBlocksLayout},  // the walk starts behind the marker
      {"RAR 5 at the end", rar5, "RAR", 1008, Rar5Layout},
      {"ACE at the end", ace, "ACE", 1000, 0},
      {"RAR behind padding", Behind(std::string(16, '\0'), rar), "RAR", 1023, RarBlocksLayout},
      {"ACE behind padding", Behind(std::string(100, ' '), ace), "ACE", 1100, 0},
      {"RAR cut in its marker", {rar.begin(), rar.begin() + 6}, "ZIP", 1000, 0},
      {"ACE signature without its header", Behind("*******", Bytes("**ACE**")), "ZIP", 1000, 0},
      {"RAR 1.4", Bytes("RE~^"), "ZIP", 1000, 0},
      // A ZIP self-extractor whose first entry is a stored RAR stays a ZIP.
      {"ZIP holding a RAR", Behind("PK\x03\x04 local header", rar), "ZIP", 1000, 0},
  };
  const auto program = ExeHeader("MZ", 0, 2);
  for (const auto& c : cases) {
    std::vector<uint8_t> end = c.atImageEnd;
    const int endRead = static_cast<int>(end.size());
    // The count is taken before this padding. For the RAR cut to 6 bytes, the first zero added
    // here happens to complete the 7-byte marker, so only endRead keeps it from matching.
    end.resize(200, 0);
    const SelfExtractorKind kind = ChooseSelfExtractorKind(program.data(), end.data(), endRead, 1000, true);
    EXPECT_STREQ(kind.ArcType, c.arcType) << c.name;
    EXPECT_EQ(kind.Start, c.start) << c.name;
    EXPECT_EQ(kind.Layout, c.layout) << c.name;
    // The same bytes with the kinds beyond DOS turned off: RAR and ACE data then fall back to ZIP
    // at the image's end.
    const SelfExtractorKind dos = ChooseSelfExtractorKind(program.data(), end.data(), endRead, 1000, false);
    EXPECT_STREQ(dos.ArcType, "ZIP") << c.name;
    EXPECT_EQ(dos.Start, 1000) << c.name;
  }
}

TEST(SelfExtractor, AMarkAcrossTheEndOfTheWindowIsNotSeen) {
  // The mark fills bytes 197 to 201, so only "Vem" lies in the first 200. The buffer has 205 bytes
  // to hold the whole mark, and endRead is 0 so that no data can decide instead.
  auto program = ExeHeader("MZ", 0, 2, 205);
  std::memcpy(program.data() + 197, "Vemka", 5);
  const std::vector<uint8_t> end(200, 0);
  EXPECT_STREQ(ChooseSelfExtractorKind(program.data(), end.data(), 0, 512, true).ArcType, "ZIP");
}

}  // namespace
