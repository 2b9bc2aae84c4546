// Self-extracting programs: the image size of the "MZ" header and the kind
// chosen for the appended data.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/self_extractor.h"

namespace {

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
  const char* marks;     // written into the first 200 bytes of the program
  std::vector<uint8_t> atImageEnd;
  const char* arcType;
  int32_t start;
};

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
    std::memcpy(program.data() + 150, c.marks, std::strlen(c.marks));
    std::vector<uint8_t> end = c.atImageEnd;
    end.resize(200, 0);
    const int endRead = static_cast<int>(c.atImageEnd.size());
    const SelfExtractorKind kind = ChooseSelfExtractorKind(program.data(), end.data(), endRead, 1000);
    EXPECT_STREQ(kind.ArcType, c.arcType) << c.marks;
    EXPECT_EQ(kind.Start, c.start) << c.marks;
  }
}

TEST(SelfExtractor, AMarkAcrossTheEndOfTheWindowIsNotSeen) {
  auto program = ExeHeader("MZ", 0, 2, 205);
  std::memcpy(program.data() + 197, "Vemka", 5);
  const std::vector<uint8_t> end(200, 0);
  EXPECT_STREQ(ChooseSelfExtractorKind(program.data(), end.data(), 0, 512).ArcType, "ZIP");
}

}  // namespace
