// The parser on arrays of arguments. The paths that stop the process (help,
// settings screen, bad request) and the messages are tested end to end.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_data.h"
#include "platform/allocation.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "run/packed_time.h"

namespace {

// Feeds argument lists to the command-line parser and compares the global settings it leaves
// behind with the expected ones. Those settings outlive a test, so SetUp puts them back to their
// defaults before a command line is tried. Parse then builds an argv, hands it to SetArguments and
// runs ParseCommandLine. The framework calls SetUp once per test, so a test that tries several
// command lines calls it again before each further Parse; otherwise toggles and masks from the
// previous one would leak in.
class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied once, on the first SetUp of the process, so that call must come before anything
    // changes StoredDefaults. Later calls skip the copy and only restore from it.
    static const DefaultsBlock pristine = StoredDefaults;
    StoredDefaults = pristine;
    Redirected = false;
    for (Text<128>& mask : MaskList) mask.clear();
  }

  // Runs the parser on these arguments (argv[0] is the program's name).
  void Parse(std::vector<std::string> args) {
    // The strings are kept in a member because the argv pointers refer to their buffers after this
    // call returns.
    words = std::move(args);
    words.insert(words.begin(), "tx");
    pointers.clear();
    // Pointers are taken only after the program name is inserted, since the insertion moves the
    // strings and would leave earlier pointers stale.
    for (std::string& word : words) pointers.push_back(word.data());
    // Ends the array as argv[argc] does in main; the count passed on comes from words and leaves
    // it out.
    pointers.push_back(nullptr);
    SetArguments(static_cast<int>(words.size()), pointers.data());
    ParseCommandLine();
  }

  std::vector<std::string> StoredMasks() const {
    std::vector<std::string> masks;
    // MaskList is used from index 1, so the last mask sits at MaskCount itself.
    for (int k = 1; k <= MaskCount; ++k) masks.emplace_back(MaskList[k].view());
    return masks;
  }

  static std::string CurrentDrive() { return std::string(1, CurrentDirectory().first()); }

  std::vector<std::string> words;
  std::vector<char*> pointers;
};

using MaskNames = std::vector<std::string>;

TEST_F(ParserTest, NoArgumentsKeepTheStoredDefaults) {
  Parse({});
  EXPECT_EQ(StoredMasks(), MaskNames({"*"}));
  EXPECT_EQ(ArchiveMask.view(), "*.*");
  EXPECT_EQ(Settings.StartDir.view(), "\\");
  EXPECT_EQ(Settings.Drives.view(), "CDE");
  EXPECT_EQ(Settings.SubdirsAlso, 1);
  EXPECT_EQ(Settings.GlobalSearch, 1);
  EXPECT_EQ(Settings.AllDirectories, 1);
  EXPECT_EQ(Settings.BeautifulView, 1);
  EXPECT_EQ(Settings.FullStatistics, 0);
  EXPECT_FALSE(ClusterFromFirstDrive);
}

// A bare letter toggles, + turns on and - turns off, read from left to right. SubdirsAlso starts
// at 1, so /s-s goes to 0 and then toggles back to 1, while /s-/s+ ends at 1 whatever came before.
// /c also clears SubdirsAlso, and a later /s toggles it on again.
TEST_F(ParserTest, FlagSwitchSigns) {
  struct Case {
    std::vector<std::string> args;
    uint8_t subdirs;
    uint8_t namesOnly;
  };
  const Case cases[] = {
      {{"/s"}, 0, 0},  {{"/s/s"}, 1, 0},  {{"/s", "/s"}, 1, 0},   {{"/s-"}, 0, 0},
      {{"-s-"}, 0, 0}, {{"/S-"}, 0, 0},   {{"/s-", "/s+"}, 1, 0}, {{"/s-s"}, 1, 0},
      {{"/sn"}, 0, 1}, {{"-n+n+"}, 1, 1}, {{"/c"}, 0, 0},         {{"/c/s"}, 1, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    Parse(c.args);
    EXPECT_EQ(Settings.SubdirsAlso, c.subdirs) << c.args[0];
    EXPECT_EQ(Settings.NamesOnly, c.namesOnly) << c.args[0];
  }
}

TEST_F(ParserTest, EveryFlagLetter) {
  // One argument carries all the switches; a sign belongs to the letter before it, and # needs
  // none.
  Parse({"/b-e+f+g-n+w+x-*-#"});
  EXPECT_EQ(Settings.BeautifulView, 0);
  EXPECT_EQ(Settings.EveryName, 1);
  EXPECT_EQ(Settings.FullStatistics, 1);
  EXPECT_EQ(Settings.GlobalSearch, 0);
  EXPECT_EQ(Settings.NamesOnly, 1);
  EXPECT_EQ(Settings.WideDisplay, 1);
  EXPECT_EQ(Settings.HandleExe, 0);
  EXPECT_EQ(Settings.AllDirectories, 0);
  EXPECT_TRUE(Redirected);
  // Letters without a meaning, digits and signs are skipped silently.
  SetUp();
  Parse({"/hjkoqvyz059+-/w"});
  EXPECT_EQ(Settings.WideDisplay, 1);
  EXPECT_EQ(StoredMasks(), MaskNames({"*"}));
}

TEST_F(ParserTest, ArchiveNamesOnly) {
  Parse({"/a"});
  EXPECT_EQ(Settings.ArchiveNamesOnly, 1);
  EXPECT_EQ(Settings.EveryName, 1);
  EXPECT_EQ(Settings.GlobalSearch, 0);
  // Off again: what /a turned on stays on, and rule 4 does not apply.
  SetUp();
  // GlobalSearch starts at 1, so the 0 expected here comes from the first /a, and the second /a
  // does not put it back.
  Parse({"/a/a"});
  EXPECT_EQ(Settings.ArchiveNamesOnly, 0);
  EXPECT_EQ(Settings.EveryName, 1);
  EXPECT_EQ(Settings.GlobalSearch, 0);
  // A later /g cannot undo rule 4.
  SetUp();
  Parse({"/a/g+"});
  EXPECT_EQ(Settings.GlobalSearch, 0);
}

TEST_F(ParserTest, DateAndSizeBounds) {
  // The sign picks the bound: + sets the lower one, - the upper one, and = both. With + the upper
  // date stays at LatestPackedTime.
  Parse({"/d+311291", "/i=1024"});
  EXPECT_EQ(Bounds.DateFrom, 0x19EC0000);
  EXPECT_EQ(Bounds.DateTo, LatestPackedTime);
  EXPECT_EQ(Bounds.SizeFrom, 1024);
  EXPECT_EQ(Bounds.SizeTo, 1024);

  SetUp();
  // The date is read as day, month and two-digit year, so 010191 is 1 January 1991. It ends after
  // six digits, which lets the i that follows start a size switch in the same argument.
  Parse({"/d=010191i-2048"});
  DateTime day;
  day.Year = 1991;
  day.Month = 1;
  day.Day = 1;
  EXPECT_EQ(Bounds.DateFrom, PackTime(day));
  EXPECT_EQ(Bounds.DateTo, PackTime(day));
  EXPECT_EQ(Bounds.SizeTo, 2048);

  // What the readers leave is read on as switches.
  SetUp();
  // A size ends at the first character that is not a digit, so 12w gives 12 and then toggles w. A
  // date takes six digits, so the last 5 of 0101935 is left over and skipped as a switch without
  // meaning.
  Parse({"/i+12w", "/d-010193x", "/d+0101935"});
  EXPECT_EQ(Bounds.SizeFrom, 12);
  EXPECT_EQ(Settings.WideDisplay, 1);
  EXPECT_EQ(Settings.HandleExe, 0);
  day.Year = 1993;
  EXPECT_EQ(Bounds.DateTo, PackTime(day));
  EXPECT_EQ(Bounds.DateFrom, PackTime(day));

  // A wrong sign: the letter after /d is a switch of its own.
  SetUp();
  Parse({"/dx", "/i", "/iw"});
  EXPECT_EQ(Settings.HandleExe, 0);
  EXPECT_EQ(Settings.WideDisplay, 1);
  EXPECT_EQ(Bounds.DateFrom, 0);
  EXPECT_EQ(Bounds.SizeFrom, 0);

  SetUp();
  // With a proper sign but too few digits, or none, the bound becomes -1 instead of keeping its
  // default.
  Parse({"/d+0101", "/i-"});
  EXPECT_EQ(Bounds.DateFrom, -1);
  EXPECT_EQ(Bounds.SizeTo, -1);
}

TEST_F(ParserTest, DriveList) {
  // A lone 0 stands for the current drive; in a longer list such as 012 it is kept as an ordinary
  // character.
  Parse({"/l0"});
  EXPECT_EQ(Settings.Drives.view(), CurrentDrive());
  SetUp();
  Parse({"/lcd"});
  EXPECT_EQ(Settings.Drives.view(), "CD");
  SetUp();
  Parse({"/l"});
  EXPECT_EQ(Settings.Drives.view(), "CDE");
  // The rest of the argument is the list, switch letters included.
  SetUp();
  // The s is part of the first list, so SubdirsAlso stays 1, and the second /l replaces that list
  // instead of adding to it.
  Parse({"/lCDs", "/l012"});
  EXPECT_EQ(Settings.Drives.view(), "012");
  EXPECT_EQ(Settings.SubdirsAlso, 1);
  SetUp();
  // Thirty characters are given and the first 26 are kept.
  Parse({"/l" + std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123")});
  EXPECT_EQ(Settings.Drives.view(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

TEST_F(ParserTest, TrueSize) {
  Parse({"/t"});
  EXPECT_EQ(Settings.FullStatistics, 0);
  SetUp();
  Parse({"/tc"});
  EXPECT_EQ(Settings.FullStatistics, 1);
  EXPECT_EQ(Settings.ClusterSize, ClusterSizeOf('C'));
  SetUp();
  Parse({"/t0"});
  EXPECT_EQ(Settings.FullStatistics, 1);
  EXPECT_TRUE(ClusterFromFirstDrive);
  SetUp();
  // Set after the reset, because the default of 0 could not show whether /t0 and /t- leave the
  // size alone.
  Settings.ClusterSize = 512;
  Parse({"/t0", "/t-"});
  EXPECT_FALSE(ClusterFromFirstDrive);
  EXPECT_EQ(Settings.ClusterSize, 512);
  // /t5: statistics on, the 5 read as a switch and ignored.
  SetUp();
  Parse({"/t5w"});
  EXPECT_EQ(Settings.FullStatistics, 1);
  EXPECT_EQ(Settings.WideDisplay, 1);
  EXPECT_EQ(Settings.ClusterSize, 0);
}

TEST_F(ParserTest, StartDirectory) {
  // The path is stored in capitals and its drive replaces the drive list. The /c that follows
  // turns subdirectories off but keeps this start directory.
  Parse({"/rc:\\util", "/c"});
  EXPECT_EQ(Settings.StartDir.view(), "C:\\UTIL");
  EXPECT_EQ(Settings.Drives.view(), "C");
  EXPECT_EQ(Settings.SubdirsAlso, 0);

  SetUp();
  Parse({"/rUTILS"});
  EXPECT_EQ(Settings.StartDir.view(), "UTILS");
  EXPECT_EQ(Settings.Drives.view(), "CDE");

  // A drive alone means its current directory (rule 9).
  SetUp();
  Parse({"/rD:"});
  EXPECT_EQ(Settings.StartDir.view(), "D:.\\");
  EXPECT_EQ(Settings.Drives.view(), "D");

  SetUp();
  // A start directory is cut to 64 characters.
  Parse({"/r" + std::string(100, 'X')});
  EXPECT_EQ(Settings.StartDir.view(), std::string(64, 'X'));

  SetUp();
  Parse({"/c", "/rE:\\"});  // /r after /c still sets the start directory
  EXPECT_EQ(Settings.StartDir.view(), "E:\\");
  EXPECT_EQ(Settings.Drives.view(), "E");
}

TEST_F(ParserTest, CurrentDirectoryWithMaskForArchives) {
  // The letters c and g act as switches, then m takes the rest of the argument as its mask.
  Parse({"-cgmDOC.ZIP"});
  EXPECT_EQ(Settings.SubdirsAlso, 0);
  EXPECT_EQ(Settings.StartDir.view(), "");
  EXPECT_EQ(Settings.Drives.view(), CurrentDrive());
  EXPECT_EQ(Settings.GlobalSearch, 0);
  EXPECT_EQ(ArchiveMask.view(), "DOC.ZIP");
  EXPECT_EQ(Settings.AllDirectories, 1);  // no subdirectories: rule 6 leaves it
}

TEST_F(ParserTest, MaskForArchives) {
  // The directory part goes to StartDir and its drive to Drives. The name is cut to 8 characters
  // and the extension to 3, and a mask without an extension is completed, so FREE becomes FREE*.*.
  // AllDirectories is judged on the text as typed: * ends up as *.* but still clears it, while a
  // typed *.* does not.
  struct Case {
    const char* arg;
    const char* archiveMask;
    uint8_t allDirectories;
    const char* startDir;
    const char* drives;
  };
  const Case cases[] = {
      {"/m*", "*.*", 0, "\\", "CDE"},
      {"/mLONGARCHIVE.ZIP", "LONGARCH.ZIP", 0, "\\", "CDE"},
      {"/mfree*.zip", "FREE*.ZIP", 0, "\\", "CDE"},
      {"/mA.ZIPPED", "A.ZIP", 0, "\\", "CDE"},
      {"/m*.*", "*.*", 1, "\\", "CDE"},
      {"/mFREE", "FREE*.*", 0, "\\", "CDE"},
      {"/mD:\\ARC\\FREE*.ZIP", "FREE*.ZIP", 0, "D:\\ARC", "D"},
      {"/mD:\\", "*.*", 0, "D:\\", "D"},  // an empty pattern differs from *.*
      {"/mD:X.ZIP", "X.ZIP", 0, "D:.\\", "D"},
      {"/mARC\\X.ZIP", "X.ZIP", 0, "ARC", "CDE"},
      {"/m", "*.*", 1, "\\", "CDE"},
  };
  for (const Case& c : cases) {
    SetUp();
    Parse({c.arg});
    EXPECT_EQ(ArchiveMask.view(), c.archiveMask) << c.arg;
    EXPECT_EQ(Settings.AllDirectories, c.allDirectories) << c.arg;
    EXPECT_EQ(Settings.StartDir.view(), c.startDir) << c.arg;
    EXPECT_EQ(Settings.Drives.view(), c.drives) << c.arg;
  }
}

TEST_F(ParserTest, MaskArguments) {
  // Masks are put in capitals, lose their directory and, when they have no dot, gain a final *.
  // Runs of * before the dot shrink to one, but the ** after the dot stays.
  Parse({"free", "A**B.DOC", "DOC.", "C:\\DOC\\*.DOC", "C:", "*.**"});
  EXPECT_EQ(StoredMasks(), MaskNames({"FREE*", "A*B.DOC", "DOC.", "*.DOC", "*", "*.**"}));

  SetUp();
  Parse({"****", "X***.", "A*B*", ".TXT"});
  EXPECT_EQ(StoredMasks(), MaskNames({"*", "X*.", "A*B*", ".TXT"}));

  SetUp();
  // The mask fills all 128 characters, so there is no room for the final *.
  Parse({std::string(300, 'M')});
  EXPECT_EQ(StoredMasks(), MaskNames({std::string(128, 'M')}));
}

TEST_F(ParserTest, TwentyMasksAtMost) {
  std::vector<std::string> args;
  // Two more than fit: the first twenty are kept in order and M21 and M22 are dropped.
  for (int k = 1; k <= 22; ++k) args.push_back("M" + std::to_string(k));
  Parse(args);
  ASSERT_EQ(MaskCount, 20);
  EXPECT_EQ(MaskList[1].view(), "M1*");
  EXPECT_EQ(MaskList[20].view(), "M20*");
}

TEST_F(ParserTest, MaskDirectoryBecomesStartDirWithoutArchives) {
  // The directory of a mask counts only with /p, and /r or /c overrides it. A later mask without a
  // directory, like *.ZIP in the last case, does not erase the one found before.
  struct Case {
    std::vector<std::string> args;
    const char* startDir;
  };
  const Case cases[] = {
      {{"C:\\DOC\\*.DOC", "/p"}, "C:\\DOC"},
      {{"\\*.DOC", "/p"}, "\\"},
      {{"C:\\*.DOC", "/p"}, "C:.\\"},  // the root's backslash is lost
      {{"C:", "/p"}, "C:."},
      {{"C:\\DOC\\*.DOC"}, "\\"},                      // archives read: no effect
      {{"C:\\DOC\\*.DOC", "/p", "/rD:\\X"}, "D:\\X"},  // /r wins
      {{"C:\\DOC\\*.DOC", "/p", "/c"}, ""},
      {{"C:\\A\\*.DOC", "D:\\B\\*.TXT", "*.ZIP", "/p"}, "D:\\B"},  // the last one that had one
  };
  for (const Case& c : cases) {
    SetUp();
    Parse(c.args);
    EXPECT_EQ(Settings.StartDir.view(), c.startDir) << c.args[0];
  }
}

TEST_F(ParserTest, TotalsOnly) {
  Parse({"/u"});
  EXPECT_EQ(Settings.FullStatistics, 1);
  EXPECT_TRUE(ClusterFromFirstDrive);
  EXPECT_EQ(Settings.BeautifulView, 0);

  SetUp();
  // Here /f has already asked for statistics, so /u does not add the cluster size of the first
  // drive, though it still turns BeautifulView off.
  Parse({"/u", "/f"});
  EXPECT_EQ(Settings.FullStatistics, 1);
  EXPECT_FALSE(ClusterFromFirstDrive);
  EXPECT_EQ(Settings.BeautifulView, 0);
}

TEST_F(ParserTest, OneMaskWithoutArchivesIsThePattern) {
  // Three things must meet: a single mask, /p, and AllDirectories off. The stored mask FREE* is
  // then completed to FREE*.*.
  Parse({"free", "/p", "/*-"});
  EXPECT_EQ(ArchiveMask.view(), "FREE*.*");

  SetUp();
  Parse({"*.DOC", "/p*-"});
  EXPECT_EQ(ArchiveMask.view(), "*.DOC");

  // Two masks, or all directories collected: the pattern stays *.*.
  SetUp();
  Parse({"*.DOC", "*.TXT", "/p*-"});
  EXPECT_EQ(ArchiveMask.view(), "*.*");
  SetUp();
  Parse({"*.DOC", "/p"});
  EXPECT_EQ(ArchiveMask.view(), "*.*");
}

TEST_F(ParserTest, EveryArgumentIsRead) {
  // With 300 toggles WideDisplay returns to 0, and only a parser that reaches argument 301 sees
  // the /n.
  std::vector<std::string> args(300, "/w");
  args.push_back("/n");
  Parse(args);
  EXPECT_EQ(Settings.WideDisplay, 0);  // an even number of toggles
  EXPECT_EQ(Settings.NamesOnly, 1);
}

}  // namespace
