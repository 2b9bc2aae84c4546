// The DOS view of real host trees: drives, enumeration, patterns,
// attributes, changes of directory, files by handle, times and sizes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/allocation.h"
#include "platform/disk.h"
#include "platform/linux/drives/snapshot_cache.h"
#include "platform/linux/dos_paths.h"
#include "platform/linux/drives/drive_table.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t Earliest = 0x00210000;                       // 1 January 1980 00:00:00
constexpr int32_t Latest = static_cast<int32_t>(0xFF9FBF7Du);  // 31 December 2107 23:59:58

int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<int64_t>(timegm(&t));
}

int32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<int32_t>(static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day) << 16 |
                              static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2));
}

class HostTree : public ::testing::Test {
 protected:
  fs::path root;

  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    // A stem of its own: the DOS alias of this directory, met when drive C
    // is the host root, must not move when other test programs add theirs
    // to /tmp at the same time.
    char pattern[] = "/tmp/txhost-XXXXXX";
    root = mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
  }

  fs::path Make(const std::string& rel, const std::string& content = "") {
    const fs::path path = root / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  fs::path Dir(const std::string& rel) {
    fs::create_directories(root / rel);
    return root / rel;
  }
  static void SetTime(const fs::path& path, int64_t seconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  // Drive C is the temporary tree, current at its root.
  void UseTree() { StartDrives("C=" + root.string(), root.string()); }
};

// Every name the enumeration returns, in its order.
std::vector<std::string> Names(std::string_view pattern, uint8_t attributes) {
  std::vector<std::string> names;
  Enumeration state;
  FoundEntry found;
  for (bool more = FindFirst(pattern, attributes, state, found); more; more = FindNext(state, found))
    names.emplace_back(found.Name.view());
  return names;
}

std::optional<FoundEntry> Entry(std::string_view name) {
  Enumeration state;
  FoundEntry found;
  if (!FindFirst(name, 0x37, state, found)) return std::nullopt;
  return found;
}

using Strings = std::vector<std::string>;

TEST_F(HostTree, EnumerationOrderDotsFirstThenDosNames) {
  Make("zeta");
  Make("Alpha.txt");
  Make("long file name.txt");
  Make(".hidden");
  Make("_under");
  Make("$dollar");
  Dir("sub");
  Make("sub/b");
  Make("sub/a");
  UseTree();
  // The drive root has no "." and "..".
  EXPECT_EQ(Names("*.*", 0x37), (Strings{"$DOLLAR", "ALPHA.TXT", "HIDDEN~1", "LONGFI~1.TXT", "SUB", "ZETA", "_UNDER"}));
  ASSERT_TRUE(ChangeDirectory("SUB"));
  EXPECT_EQ(Names("*.*", 0x37), (Strings{".", "..", "A", "B"}));
}

TEST_F(HostTree, PatternsOnFields) {
  for (const char* name : {"FREEWARE.ZIP", "free.zip", "FRE.ZIP", "other.zip", "a.txt", "ab.txt", "x", "readme",
                           "README.TXT", "DATA.A07", "DATA.A10", "data.a0"})
    Make(name);
  Dir("DIR.ZIP");
  UseTree();
  const std::pair<const char*, Strings> cases[] = {
      {"*.*",
       {"A.TXT", "AB.TXT", "DATA.A0", "DATA.A07", "DATA.A10", "DIR.ZIP", "FRE.ZIP", "FREE.ZIP", "FREEWARE.ZIP",
        "OTHER.ZIP", "README", "README.TXT", "X"}},
      {"*.", {"README", "X"}},
      {"FREE*.ZIP", {"FREE.ZIP", "FREEWARE.ZIP"}},
      {"*A.ZIP", {"DIR.ZIP", "FRE.ZIP", "FREE.ZIP", "FREEWARE.ZIP", "OTHER.ZIP"}},
      {"?.*", {"A.TXT", "X"}},
      {"*.A0?", {"DATA.A0", "DATA.A07"}},
      {"README*", {"README"}},
      {"FREEWAREXYZ.ZIP", {"FREEWARE.ZIP"}},
      {"NOTHING.*", {}},
  };
  for (const auto& [pattern, expected] : cases) EXPECT_EQ(Names(pattern, 0x37), expected) << pattern;
  // A pattern may name its directory; the current one stays.
  Make("deep/inner/n.txt");
  Make("deep/inner/m.doc");
  EXPECT_EQ(Names("C:\\DEEP\\INNER\\*.TXT", 0x37), (Strings{"N.TXT"}));
  EXPECT_EQ(Names("DEEP\\INNER\\*.*", 0x10), (Strings{".", "..", "M.DOC", "N.TXT"}));
  EXPECT_EQ(CurrentDirectory().view(), "C:\\");
  EXPECT_EQ(Names("C:\\NOWHERE\\*.*", 0x37), Strings{});
}

TEST_F(HostTree, AttributesAndTheirFiltering) {
  Make("work/plain.txt");
  Make("work/.hidden");
  Make("work/locked.txt");
  fs::permissions(root / "work/locked.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Dir("work/subdir");
  Dir("work/.git");
  UseTree();
  ASSERT_TRUE(ChangeDirectory("C:\\WORK"));
  EXPECT_EQ(Names("*.*", 0x37), (Strings{".", "..", "GIT~1", "HIDDEN~1", "LOCKED.TXT", "PLAIN.TXT", "SUBDIR"}));
  EXPECT_EQ(Names("*.*", 0x10), (Strings{".", "..", "LOCKED.TXT", "PLAIN.TXT", "SUBDIR"}));
  EXPECT_EQ(Names("*.*", 0x00), (Strings{"LOCKED.TXT", "PLAIN.TXT"}));
  EXPECT_EQ(Names("*.*", 0x02), (Strings{"HIDDEN~1", "LOCKED.TXT", "PLAIN.TXT"}));
  EXPECT_EQ(Names("*.*", 0x08), Strings{});  // the volume label, which no drive has
  // A user who may write everything (root) sees no read-only files.
  const uint8_t locked = geteuid() == 0 ? 0x20 : 0x21;
  const std::pair<const char*, uint8_t> attributes[] = {
      {"PLAIN.TXT", 0x20}, {"HIDDEN~1", 0x22}, {"LOCKED.TXT", locked}, {"SUBDIR", 0x10}, {"GIT~1", 0x12}, {".", 0x10},
  };
  for (const auto& [name, attr] : attributes) {
    const std::optional<FoundEntry> entry = Entry(name);
    ASSERT_TRUE(entry) << name;
    EXPECT_EQ(entry->Attr, attr) << name;
    EXPECT_EQ(entry->Size, 0);
  }
  // "." carries the directory's time, ".." its parent's.
  SetTime(root / "work", UtcSeconds(2001, 2, 3, 4, 5, 6));
  SetTime(root, UtcSeconds(1995, 9, 28, 12, 0, 0));
  ForgetSnapshots();
  ASSERT_TRUE(ChangeDirectory("C:\\WORK"));
  EXPECT_EQ(Entry(".")->Time, Packed(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(Entry("..")->Time, Packed(1995, 9, 28, 12, 0, 0));
}

TEST_F(HostTree, ChangeDirectoryByDosPath) {
  Make("Long Directory Name/Inner Folder/file.txt");
  Dir("plain/sub");
  Dir("plain/subdirec");
  UseTree();
  EXPECT_EQ(CurrentDirectory().view(), "C:\\");
  EXPECT_TRUE(ChangeDirectory("C:\\LONGDI~1\\INNERF~1"));
  EXPECT_EQ(CurrentDirectory().view(), "C:\\LONGDI~1\\INNERF~1");
  EXPECT_TRUE(ChangeDirectory(".."));
  EXPECT_EQ(CurrentDirectory().view(), "C:\\LONGDI~1");
  EXPECT_TRUE(ChangeDirectory("..\\PLAIN\\.\\SUB"));
  EXPECT_EQ(CurrentDirectory().view(), "C:\\PLAIN\\SUB");
  EXPECT_TRUE(ChangeDirectory("\\"));
  EXPECT_EQ(CurrentDirectory().view(), "C:\\");
  // ".." at the root stays there.
  EXPECT_TRUE(ChangeDirectory(".."));
  EXPECT_TRUE(ChangeDirectory("..\\..\\PLAIN"));
  EXPECT_EQ(CurrentDirectory().view(), "C:\\PLAIN");
  // Names are cut to 8.3 before the lookup; lower case is fine.
  EXPECT_TRUE(ChangeDirectory("\\plain\\subdirectory"));
  EXPECT_EQ(CurrentDirectory().view(), "C:\\PLAIN\\SUBDIREC");
  EXPECT_TRUE(ChangeDirectory("..\\sub"));
  // Failures leave the current directory as it was.
  for (const char* path : {"\\LONGDIRECTORYNAME", "\\NOWHERE", "\\LONGDI~1\\INNERF~1\\FILE.TXT", "\\PL*", ""})
    EXPECT_FALSE(ChangeDirectory(path)) << path;
  EXPECT_EQ(CurrentDirectory().view(), "C:\\PLAIN\\SUB");
  // A directory made after the parent was listed is found all the same.
  EXPECT_TRUE(ChangeDirectory("\\"));
  Names("*.*", 0x37);
  Dir("newer");
  EXPECT_TRUE(ChangeDirectory("NEWER"));
}

TEST_F(HostTree, DrivesKeepTheirOwnCurrentDirectory) {
  Dir("c/work");
  Dir("d/files/old");
  StartDrives("C=" + (root / "c").string() + ";d=" + (root / "d").string(), "/");
  // The working directory lies in no drive: the first drive, at its root.
  EXPECT_EQ(CurrentDirectory().view(), "C:\\");
  EXPECT_TRUE(ChangeDirectory("D:\\FILES\\OLD"));
  EXPECT_EQ(CurrentDirectory().view(), "D:\\FILES\\OLD");
  EXPECT_TRUE(ChangeDirectory("C:WORK"));
  EXPECT_EQ(CurrentDirectory().view(), "C:\\WORK");
  EXPECT_TRUE(ChangeDirectory("d:"));
  EXPECT_EQ(CurrentDirectory().view(), "D:\\FILES\\OLD");
  EXPECT_FALSE(ChangeDirectory("C:\\NOWHERE"));
  EXPECT_EQ(CurrentDirectory().view(), "D:\\FILES\\OLD");  // a failure selects no drive
  EXPECT_TRUE(ChangeDirectory("C:"));
  EXPECT_EQ(CurrentDirectory().view(), "C:\\WORK");
  EXPECT_TRUE(ChangeDirectory("d:.."));  // the drive of the path is made current
  EXPECT_EQ(CurrentDirectory().view(), "D:\\FILES");
  EXPECT_TRUE(ChangeDirectory("C:.."));
  EXPECT_EQ(CurrentDirectory().view(), "C:\\");
  // Letters that are not in the table.
  for (const char* path : {"Q:", "Q:\\", "E:\\FILES"}) EXPECT_FALSE(ChangeDirectory(path)) << path;
  EXPECT_EQ(CurrentDirectory().view(), "C:\\");
  EXPECT_EQ(Names("Q:*.*", 0x37), Strings{});
  EXPECT_EQ(OpenReadOnly("Q:\\X").error, 3);
}

TEST_F(HostTree, StartDriveHoldsTheWorkingDirectory) {
  Dir("bbs/long name/x");
  const std::string bbs = (root / "bbs").string();
  // The deepest drive holding the working directory, at that directory.
  StartDrives("C=/;D=" + bbs, bbs + "/long name/x");
  EXPECT_EQ(CurrentDirectory().view(), "D:\\LONGNA~1\\X");
  ASSERT_TRUE(ChangeDirectory("C:"));
  EXPECT_EQ(CurrentDirectory().view(), "C:\\");
  // Relative host directories are taken from the working directory.
  StartDrives("E=bbs;F=./bbs/long name", root.string());
  EXPECT_EQ(CurrentDirectory().view(), "E:\\");
  EXPECT_TRUE(ChangeDirectory("F:\\X"));
  // Drive C at the host root (what the environment's start takes without
  // a table).
  StartDrives("C=/", bbs + "/long name");
  const Text<255> current = CurrentDirectory();
  EXPECT_TRUE(current.view().starts_with("C:\\")) << current.view();
  EXPECT_TRUE(current.view().ends_with("\\BBS\\LONGNA~1")) << current.view();
  EXPECT_FALSE(ChangeDirectory("D:"));
}

TEST_F(HostTree, DriveValuesAreReadStrictly) {
  Dir("bbs/x");
  Make("file.txt");
  const std::string bbs = (root / "bbs").string();
  // A value that cannot be read is refused whole, naming its first bad pair.
  const std::pair<std::string, std::string> refused[] = {
      {"C/srv/bbs", "\"C/srv/bbs\" is not LETTER=DIRECTORY"},
      {"CD=/srv/bbs", "\"CD=/srv/bbs\" is not LETTER=DIRECTORY"},
      {"C=", "\"C=\" is not LETTER=DIRECTORY"},
      {"1=/srv/bbs", "\"1=/srv/bbs\" is not LETTER=DIRECTORY"},
      {"", "\"\" is not LETTER=DIRECTORY"},
      {"C=" + bbs + "; D=/x", "\" D=/x\" is not LETTER=DIRECTORY"},
      {"C=" + bbs + ";", "\"\" is not LETTER=DIRECTORY"},
      {"C=" + bbs + ";c=/tmp", "\"c=/tmp\" gives drive C again"},
      {"C=" + bbs + ";D=" + (root / "file.txt").string(),
       "\"D=" + (root / "file.txt").string() + "\" is a file that holds no disk image"},
  };
  for (const auto& [value, message] : refused) {
    const DriveStart start = StartDrives(value, "/");
    EXPECT_EQ(start.refusal, "tx: TROVEX_DRIVES: " + message) << value;
  }
  // A drive whose directory cannot be entered (nothing there, a pseudo file
  // system) is warned about and does not exist; the first drive that does
  // is current, in either case of its letter.
  const std::string missing = (root / "missing").string(), pseudo = fs::exists("/proc/self") ? "/proc" : missing;
  const DriveStart start = StartDrives("C=" + missing + ";E=" + pseudo + ";d=" + bbs, "/");
  EXPECT_EQ(start.refusal, "");
  EXPECT_EQ(start.warnings,
            (Strings{"tx: TROVEX_DRIVES: \"C=" + missing + "\" cannot be entered; drive C does not exist",
                     "tx: TROVEX_DRIVES: \"E=" + pseudo + "\" cannot be entered; drive E does not exist"}));
  EXPECT_EQ(CurrentDirectory().view(), "D:\\");
  EXPECT_FALSE(ChangeDirectory("C:"));
  EXPECT_FALSE(ChangeDirectory("E:\\"));
  EXPECT_EQ(AllocationUnitOf(3), 0u);
  EXPECT_TRUE(ChangeDirectory("D:X"));
  // A value that leaves no drive is refused.
  EXPECT_EQ(StartDrives("C=" + missing, "/").refusal, "tx: TROVEX_DRIVES: no drive can be entered");
}

TEST_F(HostTree, TableComesFromTheEnvironmentOnFirstUse) {
  Dir("e/inner");
  setenv("TROVEX_DRIVES", ("E=" + (root / "e").string()).c_str(), 1);
  DriveTable.ready = false;
  EXPECT_TRUE(ChangeDirectory("E:\\INNER"));
  EXPECT_EQ(CurrentDirectory().view(), "E:\\INNER");
  unsetenv("TROVEX_DRIVES");
}

TEST_F(HostTree, PathLengthLimit) {
  // Each level adds a backslash and 8 characters to "C:": level 26 is 236
  // characters long, room for "\" and a 12-character name; level 27 is not.
  std::string rel;
  for (int level = 1; level <= 28; ++level) rel += (level == 1 ? "" : "/") + std::string("DIRECTRY");
  Dir(rel);
  UseTree();
  std::string level26 = "C:";
  for (int level = 1; level <= 26; ++level) level26 += "\\DIRECTRY";
  ASSERT_EQ(level26.size(), 236u);
  EXPECT_TRUE(ChangeDirectory(level26));
  EXPECT_EQ(CurrentDirectory().view(), level26);
  EXPECT_EQ(Names("*.*", 0x10), (Strings{".", "..", "DIRECTRY"}));  // listed, but cannot be entered
  EXPECT_FALSE(ChangeDirectory("DIRECTRY"));
  EXPECT_FALSE(ChangeDirectory(level26 + "\\DIRECTRY"));
  EXPECT_EQ(CurrentDirectory().view(), level26);
  // Started in a directory too deep for a DOS path, the drive starts at its root.
  StartDrives("C=" + root.string(), (root / rel).string());
  EXPECT_EQ(CurrentDirectory().view(), "C:\\");
}

TEST_F(HostTree, OnlyFilesAndDirectoriesAreListed) {
  Make("target.txt", "12345");
  SetTime(root / "target.txt", UtcSeconds(1999, 12, 31, 23, 59, 58));
  Dir("realdir");
  fs::create_symlink(root / "target.txt", root / "link.txt");
  fs::create_symlink(root / "realdir", root / "dirlink");
  fs::create_symlink(root / "missing", root / "dangling");
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0644), 0);
  // What is never listed takes no alias number: the file is ~1, not ~2.
  ASSERT_EQ(mkfifo((root / "long name a").c_str(), 0644), 0);
  Make("long name b");
  UseTree();
  EXPECT_EQ(Names("*.*", 0x37), (Strings{"LINK.TXT", "LONGNA~1", "REALDIR", "TARGET.TXT"}));
  const std::optional<FoundEntry> link = Entry("LINK.TXT");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->Size, 5);
  EXPECT_EQ(link->Attr, 0x20);
  EXPECT_EQ(link->Time, Packed(1999, 12, 31, 23, 59, 58));
  EXPECT_FALSE(ChangeDirectory("DIRLINK"));
  // Nothing that is not listed can be opened, so nothing can block.
  EXPECT_EQ(OpenReadOnly("FIFO").error, 2);
  EXPECT_EQ(OpenReadOnly("DANGLING").error, 2);
  const OpenResult opened = OpenReadOnly("C:\\LINK.TXT");
  ASSERT_GE(opened.handle, 0);
  CloseFile(opened.handle);
}

TEST_F(HostTree, PseudoFileSystemsAreNoPartOfAnyDrive) {
  if (!fs::exists("/proc/self")) GTEST_SKIP() << "no /proc";
  StartDrives("C=/;P=/proc", "/");
  EXPECT_FALSE(ChangeDirectory("C:\\PROC"));
  for (const std::string& name : Names("C:\\*.*", 0x37)) EXPECT_NE(name, "PROC");
  EXPECT_FALSE(ChangeDirectory("P:\\"));
  EXPECT_EQ(Names("P:\\*.*", 0x37), Strings{});
}

TEST_F(HostTree, TimesAndSizesInDosLimits) {
  Make("old.txt", "x");
  SetTime(root / "old.txt", UtcSeconds(1970, 6, 1, 12, 0, 0));
  Make("future.txt", "x");
  SetTime(root / "future.txt", UtcSeconds(2200, 1, 1, 0, 0, 0));
  Make("odd.txt", "x");
  SetTime(root / "odd.txt", UtcSeconds(2044, 2, 29, 13, 14, 15));
  const fs::path huge = Make("huge.bin");
  fs::resize_file(huge, 3ull << 30);  // sparse: no disk space taken
  UseTree();
  EXPECT_EQ(Entry("OLD.TXT")->Time, Earliest);
  EXPECT_EQ(Entry("FUTURE.TXT")->Time, Latest);
  EXPECT_EQ(Entry("ODD.TXT")->Time, Packed(2044, 2, 29, 13, 14, 14));
  EXPECT_EQ(Entry("HUGE.BIN")->Size, 3ull << 30);  // the true size
  const OpenResult opened = OpenReadOnly("HUGE.BIN");
  ASSERT_GE(opened.handle, 0);
  EXPECT_EQ(FileSize(opened.handle), int64_t{3} << 30);  // the handle knows the true size
  CloseFile(opened.handle);
}

TEST(PackedLocalTime, LimitsAndFields) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(PackedLocalTime(0), Earliest);
  EXPECT_EQ(PackedLocalTime(-1000000000000), Earliest);
  EXPECT_EQ(PackedLocalTime(UtcSeconds(1980, 1, 1, 0, 0, 0) - 1), Earliest);
  EXPECT_EQ(PackedLocalTime(UtcSeconds(1980, 1, 1, 0, 0, 1)), Earliest);
  EXPECT_EQ(PackedLocalTime(UtcSeconds(2000, 7, 15, 12, 34, 57)), Packed(2000, 7, 15, 12, 34, 56));
  EXPECT_EQ(PackedLocalTime(UtcSeconds(2107, 12, 31, 23, 59, 59)), Latest);
  EXPECT_EQ(PackedLocalTime(UtcSeconds(2108, 1, 1, 0, 0, 0)), Latest);
  EXPECT_EQ(PackedLocalTime(INT64_MAX), Latest);
  // Local time: an hour east of UTC.
  setenv("TZ", "UTC-1", 1);
  tzset();
  EXPECT_EQ(PackedLocalTime(UtcSeconds(2000, 7, 15, 23, 30, 0)), Packed(2000, 7, 16, 0, 30, 0));
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST(Today, IsTheLocalDate) {
  // Asked twice around the call, so a change of day in between is told.
  const time_t before = time(nullptr);
  const CalendarDate today = Today();
  const time_t after = time(nullptr);
  struct tm a, b;
  localtime_r(&before, &a);
  localtime_r(&after, &b);
  if (a.tm_mday != b.tm_mday) GTEST_SKIP() << "the day changed";
  EXPECT_EQ(today.Year, a.tm_year + 1900);
  EXPECT_EQ(today.Month, a.tm_mon + 1);
  EXPECT_EQ(today.Day, a.tm_mday);
}

TEST_F(HostTree, FilesByHandle) {
  Make("Data File.bin", "0123456789");
  Dir("folder");
  UseTree();
  const OpenResult opened = OpenReadOnly("C:\\DATAFI~1.BIN");
  ASSERT_GE(opened.handle, 0);
  uint8_t buffer[16] = {};
  EXPECT_EQ(ReadFile(opened.handle, buffer, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "0123");
  SeekFile(opened.handle, 7);
  EXPECT_EQ(ReadFile(opened.handle, buffer, 16), 3);  // fewer at the end
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "789");
  // A negative offset is a position far beyond the end, as under DOS.
  SeekFile(opened.handle, -2);
  EXPECT_EQ(ReadFile(opened.handle, buffer, 16), 0);
  EXPECT_EQ(FileSize(opened.handle), 10);
  CloseFile(opened.handle);
  const std::pair<const char*, uint16_t> failures[] = {
      {"NOFILE.TXT", 2}, {"\\NODIR\\X.TXT", 3}, {"FOLDER", 5}, {"DATA*.*", 2}, {"..", 2},
  };
  for (const auto& [path, error] : failures) {
    const OpenResult failed = OpenReadOnly(path);
    EXPECT_LT(failed.handle, 0) << path;
    EXPECT_EQ(failed.error, error) << path;
  }
}

TEST_F(HostTree, AllocationUnitAndRounding) {
  UseTree();
  struct statvfs volume;
  ASSERT_EQ(statvfs(root.c_str(), &volume), 0);
  EXPECT_EQ(AllocationUnitOf(3), volume.f_frsize);
  EXPECT_EQ(ClusterSizeOf('c'), static_cast<uint16_t>(volume.f_frsize));
  EXPECT_EQ(ClusterSizeOf('C'), static_cast<uint16_t>(volume.f_frsize));
  for (char letter : {'D', 'q', '9', '@', '['}) EXPECT_EQ(ClusterSizeOf(letter), 0) << letter;
  EXPECT_EQ(AllocationUnitOf(0), 0u);
  EXPECT_EQ(AllocationUnitOf(27), 0u);

  const std::pair<uint64_t, int64_t> rounded[] = {
      {0, 0},
      {1, 2048},
      {2047, 2048},
      {2048, 2048},
      {2049, 4096},
      {2147483647, 2147483648},                // past 31 bits, in 64
      {(3ull << 30) + 1, (3ll << 30) + 2048},  // a true size of 3 GiB and a byte
      {UINT64_MAX, INT64_MAX},                 // stops where 63 bits end
  };
  for (const auto& [size, result] : rounded) EXPECT_EQ(RoundToCluster(size, 2048), result) << size;
  for (uint64_t size : {0ull, 1ull, 2048ull, 3ull << 30}) EXPECT_EQ(RoundToCluster(size, 0), 0) << size;
}

}  // namespace
