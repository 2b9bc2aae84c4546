// DOS names of host directories, find-first pattern matching and the cut of
// path components, as pure functions.
#include "platform/linux/base/dos_names.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The DOS name of each host name of one directory.
std::map<std::string, std::string> NamesOf(const std::vector<std::string>& hostNames) {
  const std::vector<Text<12>> names = DosNamesOf(hostNames);
  std::map<std::string, std::string> byHost;
  for (size_t k = 0; k < hostNames.size(); ++k) byHost[hostNames[k]] = std::string(names[k].view());
  return byHost;
}

struct NameCase {
  std::vector<std::string> directory;
  std::map<std::string, std::string> expected;
};

TEST(DosNamesOf, ShortNamesAndAliases) {
  const NameCase cases[] = {
      // Valid 8.3 names in any case keep their upper-cased form.
      {{"readme", "Config.Sys", "A.B", "12345678.123", "a~1", "{x}.!#$"},
       {{"readme", "README"},
        {"Config.Sys", "CONFIG.SYS"},
        {"A.B", "A.B"},
        {"12345678.123", "12345678.123"},
        {"a~1", "A~1"},
        {"{x}.!#$", "{X}.!#$"}}},
      // The worked examples.
      {{"archive.tar.gz", ".profile", "Long File Name.doc", "a+b.txt", "caf\xC3\xA9.txt"},
       {{"archive.tar.gz", "ARCHIV~1.GZ"},
        {".profile", "PROFIL~1"},
        {"Long File Name.doc", "LONGFI~1.DOC"},
        {"a+b.txt", "A_B~1.TXT"},
        {"caf\xC3\xA9.txt", "CAF_~1.TXT"}}},
      // Too long a base or extension, a second dot, a trailing dot, nothing
      // before the last dot, only dots and blanks.
      {{"verylongname.txt", "x.html", "a.b.c", "name.", ".tar.gz", "...", "a b", ".x"},
       {{"verylongname.txt", "VERYLO~1.TXT"},
        {"x.html", "X~1.HTM"},
        {"a.b.c", "AB~1.C"},
        {"name.", "NAME~1"},
        {".tar.gz", "TAR~1.GZ"},
        {"...", "_~1"},
        {"a b", "AB~1"},
        {".x", "X~1"}}},
      // Characters a short name may not hold, one '_' per UTF-8 character
      // and per byte that is not valid UTF-8; the three-byte euro sign.
      {{"a=b;c,d[e]", "\xE2\x82\xAC.txt", "\xFF\xFEz.txt", "\xC3(.txt"},
       {{"a=b;c,d[e]", "A_B_C_~1"},
        {"\xE2\x82\xAC.txt", "_~1.TXT"},
        {"\xFF\xFEz.txt", "__Z~1.TXT"},
        {"\xC3(.txt", "_(~1.TXT"}}},
  };
  for (const NameCase& c : cases) EXPECT_EQ(NamesOf(c.directory), c.expected) << c.directory.front();
}

TEST(DosNamesOf, TwinsAndTakenAliases) {
  // The upper-case twin sorts first in byte order and keeps the name; a host
  // name that looks like an alias claims it in the first pass.
  EXPECT_EQ(NamesOf({"readme", "README", "ReadMe"}),
            (std::map<std::string, std::string>{{"README", "README"}, {"ReadMe", "README~1"}, {"readme", "README~2"}}));
  EXPECT_EQ(NamesOf({"archive.tar.gz", "ARCHIV~1.GZ"}),
            (std::map<std::string, std::string>{{"ARCHIV~1.GZ", "ARCHIV~1.GZ"}, {"archive.tar.gz", "ARCHIV~2.GZ"}}));
  // Aliases with different extensions do not collide.
  EXPECT_EQ(NamesOf({"longname1.txt", "longname2.doc"}),
            (std::map<std::string, std::string>{{"longname1.txt", "LONGNA~1.TXT"}, {"longname2.doc", "LONGNA~1.DOC"}}));
}

TEST(DosNamesOf, CollisionsNumberOnInByteOrder) {
  std::vector<std::string> hostNames;
  for (int k = 11; k >= 0; --k) hostNames.push_back("collision" + std::to_string(k + 10) + ".text");
  const std::map<std::string, std::string> names = NamesOf(hostNames);
  // collision10 .. collision18 get ~1 .. ~9 with six characters of base,
  // the tenth and later make room for two digits.
  EXPECT_EQ(names.at("collision10.text"), "COLLIS~1.TEX");
  EXPECT_EQ(names.at("collision18.text"), "COLLIS~9.TEX");
  EXPECT_EQ(names.at("collision19.text"), "COLLI~10.TEX");
  EXPECT_EQ(names.at("collision21.text"), "COLLI~12.TEX");
}

TEST(DosNamesOf, HundredsOfCollisionsStayDistinct) {
  std::vector<std::string> hostNames;
  for (int k = 0; k < 1200; ++k) hostNames.push_back("same prefix " + std::to_string(k));
  hostNames.push_back("SAMEPR~5");  // holds a number the aliases must pass over
  const std::vector<Text<12>> names = DosNamesOf(hostNames);
  std::set<std::string> distinct;
  for (const Text<12>& name : names) {
    EXPECT_FALSE(name.empty());
    distinct.insert(std::string(name.view()));
  }
  EXPECT_EQ(distinct.size(), hostNames.size());
  EXPECT_TRUE(distinct.count("SAMEP~10") == 1);
  EXPECT_TRUE(distinct.count("SAME~100") == 1);
  EXPECT_TRUE(distinct.count("SAM~1000") == 1);
}

TEST(DosNamesOf, InputOrderDoesNotMatter) {
  const std::vector<std::string> forward = {"b long name", "a long name", "A LONG NAME", "c.d.e"};
  const std::vector<std::string> backward(forward.rbegin(), forward.rend());
  EXPECT_EQ(NamesOf(forward), NamesOf(backward));
  EXPECT_EQ(NamesOf(forward).at("A LONG NAME"), "ALONGN~1");
  EXPECT_EQ(NamesOf(forward).at("a long name"), "ALONGN~2");
}

struct PatternCase {
  const char* pattern;
  const char* name;
  bool expected;
};

TEST(MatchesPattern, DosFindFirstFields) {
  const PatternCase cases[] = {
      {"*.*", "README", true},
      {"*.*", "A.TXT", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*.", "README", true},
      {"*.", "A.TXT", false},
      {"*.", "..", true},
      {"README*", "README", true},
      {"README*", "README.TXT", false},
      {"README*", "README1", true},
      {"FREE*.ZIP", "FREEWARE.ZIP", true},
      {"FREE*.ZIP", "FREE.ZIP", true},
      {"FREE*.ZIP", "FRE.ZIP", false},
      {"FREE*.ZIP", "FREEWARE.ARJ", false},
      {"*A.ZIP", "ANY.ZIP", true},
      {"*A.ZIP", "B.ZIP", true},
      {"A?", "A", true},
      {"A?", "AB", true},
      {"A?", "ABC", false},
      {"A?", "A.B", false},
      {"FREEWAREXYZ.ZIP", "FREEWARE.ZIP", true},
      {"X.ZIPPED", "X.ZIP", true},
      {"?.*", "A.TXT", true},
      {"?.*", "AB.TXT", false},
      {"?.*", "A", true},
      {"*.A0?", "DATA.A07", true},
      {"*.A0?", "DATA.A0", true},
      {"*.A0?", "DATA.A10", false},
      {"*.A0?", "DATA", false},
      {"*", "README", true},
      {"*", "A.TXT", false},
      {"readme.txt", "README.TXT", true},
      {"???????.???", "LONGNAME", false},
      {"????????.???", "LONGNAME.TXT", true},
      {"*.*", "A~1.TXT", true},
      {"A~?.*", "A~1.TXT", true},
  };
  for (const PatternCase& c : cases) {
    const std::optional<PatternFields> pattern = ParsePattern(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(MatchesPattern(*pattern, c.name), c.expected) << c.pattern << " " << c.name;
  }
  // "." and ".." are patterns of their own; a second dot makes no pattern.
  EXPECT_TRUE(MatchesPattern(*ParsePattern("."), "."));
  EXPECT_FALSE(MatchesPattern(*ParsePattern("."), ".."));
  EXPECT_TRUE(MatchesPattern(*ParsePattern(".."), ".."));
  for (const char* pattern : {"A.B.C", "*.*.*", "A..B", "*..", "A.B.", "..."})
    EXPECT_FALSE(ParsePattern(pattern)) << pattern;
}

TEST(ShortComponent, CutAsDosCutsPathNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"util", "UTIL"},
      {"LongDirectoryName", "LONGDIRE"},
      {"archive.tar.gz", ""},
      {"a..b", ""},
      {"...", ""},
      {"name.extension", "NAME.EXT"},
      {"trailing.", "TRAILING"},
      {"ARCHIV~1.GZ", "ARCHIV~1.GZ"},
      {".", "."},
      {"..", ".."},
  };
  for (const auto& [component, cut] : cases) EXPECT_EQ(ShortComponent(component).view(), cut) << component;
}

TEST(IsShortName, ValidAndInvalid) {
  for (const char* name : {"A", "ABCDEFGH.IJK", "A.B", "`!#$%&'(.)-@", "^_{}~"}) EXPECT_TRUE(IsShortName(name)) << name;
  for (const char* name : {"", ".A", "ABCDEFGHI", "A.BCDE", "A.", "A.B.C", "a", "A B", "A+B", "A\xC3\xA9"})
    EXPECT_FALSE(IsShortName(name)) << name;
}

}  // namespace
