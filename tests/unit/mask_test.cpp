#include "select/mask.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "run/run_data.h"

namespace {

void UseMasks(std::initializer_list<std::string_view> masks) {
  MaskCount = 0;
  for (std::string_view mask : masks) MaskList[++MaskCount].assign(mask);
  CompileMaskList();
}

bool MatchesOnly(std::string_view mask, std::string_view name) {
  UseMasks({mask});
  return MatchesAnyMask(name);
}

struct Case {
  const char* mask;
  const char* name;
  bool expected;
};

// The worked examples: one mask, the name as a scanner hands it over.
TEST(MatchesAnyMask, WorkedExamples) {
  const Case cases[] = {
      {"*.*", "README", true},
      {"*.", "README", true},
      {"*.", "A.TXT", false},
      {"README*", "README", true},
      {"README*", "README2.DOC", true},
      {"README*", "READ.ME", false},
      {"*MASK*", "MYMASK.TXT", true},
      {"*MASK*", "MASQUE", false},
      {"A#.TXT", "A1.TXT", true},
      {"A#.TXT", "A#.TXT", true},
      {"A#.TXT", "AB.TXT", false},
      {"?.*", "AB.TXT", false},
      {"*.DOC", "LETTER.DOCX", false},
      {"*##.*", "FILE12.TXT", true},
      {"*##.*", "FILE1.TXT", false},
      {"FILE*.TXT", "FILE.TXT", true},
      {"*N*N*", "BANANA", true},
      {"*.**", "A.TXT", false},
      {"A***", "A*B", true},
      {"README*", "readme.txt", true},
      // A lone star takes everything; a '?' can take the appended '.'.
      {"*", "ANYTHING.ZIP", true},
      {"A?", "A", true},
      {"A?", "AB", false},  // tested as AB.: the '.' is left over
      // The first place the star's follower fits is not always the right one.
      {"*AB.*", "AAB", true},
      {"*.TXT", "A.B.TXT", true},
      {"*A", "ABA.", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesOnly(c.mask, c.name), c.expected) << c.mask << " vs " << c.name;
  }
}

// Letters meet without regard to case, in the general search and in the
// test of an ending behind one star alike; no other byte is folded.
TEST(MatchesAnyMask, LettersInEitherCase) {
  const Case cases[] = {
      {"README*", "ReadMe", true},
      {"*.EXE", "Setup.Exe", true},
      {"*.D?C", "notes.doc", true},
      {"S*P.EXE", "setup.exe", true},
      {"*.DOC", "notes.docx", false},
      {"*@", "a`", false},
      {"*[", "a{", false},
      {"X^", "x~", false},
      {"\x8E*", "\x84", false},
      {"A#*", "a1", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesOnly(c.mask, c.name), c.expected) << c.mask << " vs " << c.name;
  }
}

TEST(MatchesAnyMask, TriesEveryMaskInTurn) {
  UseMasks({"*.TXT", "*.DOC"});
  EXPECT_TRUE(MatchesAnyMask("NOTE.DOC"));
  EXPECT_FALSE(MatchesAnyMask("NOTE.ZIP"));
}

TEST(MatchMask, StarNeedsTheCharactersThatFollowIt) {
  EXPECT_TRUE(MatchMask("*", ""));
  EXPECT_TRUE(MatchMask("A*", "A"));
  EXPECT_FALSE(MatchMask("*AB", "B"));
  EXPECT_FALSE(MatchMask("*AB", "A"));
  EXPECT_TRUE(MatchMask("A*B*", "AB"));  // a final star after the name ran out
  EXPECT_FALSE(MatchMask("A*BC", "AB"));
}

TEST(MatchMask, NineStarsWithEveryEntryInUse) {
  EXPECT_TRUE(MatchMask("*A*A*A*A*A*A*A*A*A", "AAAAAAAAA"));
  EXPECT_FALSE(MatchMask("*A*A*A*A*A*A*A*A*A", "AAAAAAAA"));
  EXPECT_TRUE(MatchesOnly("*A*A*A*A*A*A*A*A*A*", "AAAAAAAAA"));
  EXPECT_TRUE(MatchMask("*A*A*A*A*A*A*A*A*A", "XAXAXAXAXAXAXAXAXAXA"));
}

TEST(MatchMask, TenAndMoreStarsMatchByTheSameRule) {
  EXPECT_TRUE(MatchMask("*A*B*C*D*E*F*G*H*I*J", "ABCDEFGHIJ"));
  EXPECT_TRUE(MatchMask("*A*B*C*D*E*F*G*H*I*J", "xAxBxCxDxExFxGxHxIxJ"));
  EXPECT_FALSE(MatchMask("*A*B*C*D*E*F*G*H*I*J", "ABCDEFGHI"));
  EXPECT_FALSE(MatchMask("*A*B*C*D*E*F*G*H*I*J", "ABCDEFGHIJK"));

  // Sixty-four stars, each with its own letter to find.
  std::string mask;
  std::string name;
  for (int k = 0; k < 64; ++k) {
    mask += "*A";
    name += "xA";
  }
  EXPECT_TRUE(MatchMask(mask, name));
  EXPECT_FALSE(MatchMask(mask + "B", name));
}

TEST(MatchMask, GivesUpWhenTheTopStarRunsOut) {
  // Without the give-up rule this search would try every placement of the
  // twelve stars; with it the result comes at once.
  std::string name(200, 'A');
  EXPECT_FALSE(MatchMask("*A*A*A*A*A*A*A*A*A*A*A*A*B", name));
}

TEST(MatchMask, ManyStarsAgainstALongNameEndWithoutAnExhaustiveSearch) {
  // A search that moved every earlier star again would take exponential
  // time here (found by fuzzing); the answer must come as from any mask.
  std::string mask;
  for (int k = 0; k < 40; ++k) mask += "*?";
  mask += "*B";
  EXPECT_FALSE(MatchMask(mask, std::string(255, 'A')));
  EXPECT_TRUE(MatchMask(mask, std::string(254, 'A') + "B"));
  std::string stars;
  for (int k = 0; k < 42; ++k) stars += "*A";
  EXPECT_FALSE(MatchMask(stars + "B", std::string(255, 'A')));
}

TEST(MatchesAnyMask, LongNames) {
  const std::string name254(254, 'N');
  const std::string name255 = std::string(254, 'N') + "B";
  // 254 characters leave room for the appended '.', 255 do not.
  EXPECT_TRUE(MatchesOnly("*.", name254));
  EXPECT_FALSE(MatchesOnly("*.", name255));
  // The star's follower found at position 255 resumes at 256.
  EXPECT_TRUE(MatchesOnly("*B", name255));
  EXPECT_TRUE(MatchesOnly("N*B", name255));
  EXPECT_FALSE(MatchesOnly("*B?", name255));
  EXPECT_TRUE(MatchMask(std::string(128, '?'), std::string(128, 'X')));
  EXPECT_TRUE(MatchMask("*" + std::string(127, '?'), name255));
}

// The masks compiled once against the plain rule, on random mask lists and
// names (and on archive paths, tested by their base name): a name fits when
// any mask matches it with the '.' of a name without extension added, cut
// to 255 characters.
bool MatchesByRule(const std::vector<std::string>& masks, std::string_view name) {
  std::string tested(name.substr(0, 255));
  if (tested.size() < 255 && tested.find('.') == std::string::npos) tested += '.';
  for (const std::string& mask : masks)
    if (MatchMask(mask, tested)) return true;
  return false;
}

TEST(MatchesAnyMask, CompiledMasksAgreeWithTheRule) {
  std::mt19937 random(19);
  const std::string_view alphabet = "*.?#AaBbDd1\\";  // '\\' only in paths
  const auto pick = [&](size_t limit) { return alphabet[random() % limit]; };
  for (int round = 0; round < 4000; ++round) {
    std::vector<std::string> masks(1 + random() % 3);
    for (std::string& mask : masks) {
      mask.assign(random() % 2 ? 1 : 0, '*');
      for (size_t k = random() % 6; k > 0; --k) mask += pick(alphabet.size() - 1);
    }
    std::string path;
    for (size_t k = random() % 9; k > 0; --k) path += pick(alphabet.size());
    if (round % 50 == 0) path.insert(0, 250 + random() % 10, 'A');
    MaskCount = 0;
    for (const std::string& mask : masks) MaskList[++MaskCount].assign(mask);
    CompileMaskList();
    const std::string_view base = std::string_view(path).substr(path.rfind('\\') + 1);
    EXPECT_EQ(BaseNameMatchesAnyMask(path), MatchesByRule(masks, base)) << masks[0] << " vs " << path;
    if (path.find('\\') == std::string::npos) {
      EXPECT_EQ(MatchesAnyMask(path), MatchesByRule(masks, path)) << masks[0] << " vs " << path;
    }
  }
}

}  // namespace

// In a name stored in UTF-8 a '?' takes one character of one to four bytes,
// in the middle, at the end of an ending and after a '*'; every other name
// is bytes, each byte a character.
TEST(BaseNameMatchesAnyMask, QuestionMarkIsOneCharacterOfAUtf8Name) {
  struct Case {
    const char* mask;
    const char* name;
    bool utf8;
    bool expected;
  };
  const Case cases[] = {
      {"CAF?.TXT", "DOCS\\caf\xC3\xA9.txt", true, true},
      {"CAF?.TXT", "DOCS\\caf\xC3\xA9.txt", false, false},  // two bytes, two characters
      {"CAF??.TXT", "DOCS\\caf\xC3\xA9.txt", false, true},
      {"CAF??.TXT", "DOCS\\caf\xC3\xA9.txt", true, false},
      {"*.D?C",
       "n\xC3\xB6te.d\xC3\xB6"
       "c",
       true, true},  // a wild ending
      {"*.D?C",
       "n\xC3\xB6te.d\xC3\xB6"
       "c",
       false, false},
      {"??.TXT", "\xE6\x97\xA5\xE6\x9C\xAC.txt", true, true},  // three bytes each
      {"?.TXT", "\xF0\x9F\x98\x80.txt", true, true},           // four bytes
      {"*?.TXT", "\xE6\x97\xA5.txt", true, true},
      {"?.TXT", "\xC3.txt", true, true},  // no whole character: the one byte
      {"?.TXT", "\xC3\xA9\xA9.txt", true, false},
  };
  for (const Case& c : cases) {
    UseMasks({c.mask});
    EXPECT_EQ(c.utf8 ? Utf8BaseNameMatchesAnyMask(c.name) : BaseNameMatchesAnyMask(c.name), c.expected)
        << c.mask << " vs " << c.name << " " << c.utf8;
  }
}
