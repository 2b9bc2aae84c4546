// The table of archive kinds: which extensions the walk reads as archives,
// and which reader the scanner then takes for an ArcType.

#include <gtest/gtest.h>

#include <string_view>

#include "archive/archive_kinds.h"

namespace {

TEST(ArchiveKinds, TheWalkTakesExactlyTheKindsAndTheirVolumes) {
  for (std::string_view extension : {"ZIP", "ARJ", "LZH", "ARC", "PAK", "ZOO", "SIT", "TPZ", "A00", "A99"})
    EXPECT_TRUE(NamesArchiveKind(extension)) << extension;
  // Letter case counts; a volume is A and exactly two digits; EXE is the
  // self-extractors' own test, not a kind's.
  for (std::string_view extension : {"zip", "Zip", "ZI", "", "A0", "A0X", "AX0", "B00", "A000", "EXE", "ZIPX"})
    EXPECT_FALSE(NamesArchiveKind(extension)) << extension;
}

TEST(ArchiveKinds, TheScannerTellsAVolumeByItsLetterAndFirstDigit) {
  struct Case {
    std::string_view arcType;
    std::string_view row;  // the first extension of the row taken
  };
  const Case cases[] = {{"SIT", "SIT"}, {"ZOO", "ZOO"}, {"TPZ", "TPZ"}, {"LZH", "LZH"}, {"ARJ", "ARJ"}, {"A07", "ARJ"},
                        {"A1", "ARJ"},  {"A0X", "ARJ"}, {"ZIP", "ZIP"}, {"ARC", "ARC"}, {"PAK", "ARC"}, {"R01", "RAR"}};
  for (const Case& c : cases) {
    const ArchiveKind* kind = KindForArcType(c.arcType);
    ASSERT_NE(kind, nullptr) << c.arcType;
    EXPECT_EQ(kind->Extensions[0], c.row) << c.arcType;
  }
  for (std::string_view arcType : {"A", "AX", "EXE", "arj", "", "ZIPX"})
    EXPECT_EQ(KindForArcType(arcType), nullptr) << arcType;
}

}  // namespace
