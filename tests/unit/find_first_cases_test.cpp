// Find first / find next cases where our layer once parted from DOS, each
// found by the DOSBox comparison (tests/dosbox/find_first_differential.py) and kept here
// as a plain case that needs no DOSBox.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

#include "platform/disk.h"

namespace {

namespace fs = std::filesystem;

// Drive C is a small tree of its own: files A, A.B, AB.C and a directory SUB
// holding X.Y.
class FindFirstCases : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = fs::temp_directory_path() / ("find_first_cases_" + std::to_string(getpid()));
    fs::create_directories(root / "SUB");
    for (const char* name : {"A", "A.B", "AB.C", "SUB/X.Y"}) std::ofstream(root / name).put('x');
    setenv("TROVEX_DRIVES", ("C=" + root.string()).c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(root); }

  static std::set<std::string> Found(const char* pattern) {
    std::set<std::string> names;
    Enumeration state;
    FoundEntry found;
    for (bool more = FindFirst(pattern, 0x37, state, found); more; more = FindNext(state, found))
      names.insert(std::string(found.Name.view()));
    return names;
  }

  static inline fs::path root;
};

using Names = std::set<std::string>;

// DOS refuses a file name with a second dot: such a pattern finds nothing,
// where reading it as name and extension up to the second dot would find
// A for "A..B" and every name for "*.*.*".
TEST_F(FindFirstCases, PatternWithSecondDotFindsNothing) {
  ASSERT_TRUE(ChangeDirectory("C:\\"));
  for (const char* pattern : {"A.B.C", "*.*.*", "A..B", "*..", "?*.?B.", "A.B."})
    EXPECT_EQ(Found(pattern), Names{}) << pattern;
}

// The same fix must leave the patterns of one dot, and "." and "..", alone.
TEST_F(FindFirstCases, OneDotAndDotEntriesStillMatch) {
  ASSERT_TRUE(ChangeDirectory("C:\\"));
  EXPECT_EQ(Found("*.*"), (Names{"A", "A.B", "AB.C", "SUB"}));
  EXPECT_EQ(Found("A.*"), (Names{"A", "A.B"}));
  EXPECT_EQ(Found("*."), (Names{"A", "SUB"}));
  EXPECT_EQ(Found("SUB\\*.*"), (Names{".", "..", "X.Y"}));
  ASSERT_TRUE(ChangeDirectory("C:\\SUB"));
  EXPECT_EQ(Found("."), Names{"."});
  EXPECT_EQ(Found(".."), Names{".."});
  EXPECT_EQ(Found("..\\A.?"), (Names{"A", "A.B"}));
}

}  // namespace
