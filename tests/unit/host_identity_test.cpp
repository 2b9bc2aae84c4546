// What tells that an entry of the drives changed: the identity of files,
// directories and disk images, by DOS path and beside an enumeration, and
// whether a drive's source is there now.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host_identity.h"
#include "platform/linux/drives/drive_start.h"

namespace fs = std::filesystem;

namespace {

class HostIdentityTest : public ::testing::Test {
 protected:
  fs::path root;
  std::string image;

  void SetUp() override {
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    char pattern[] = "/tmp/txidentity-XXXXXX";
    root = mkdtemp(pattern);
    Write("TREE/OLD.ZIP", "zip bytes");
    Write("TREE/Long Name.txt", "long");
    fs::create_symlink(root / "TREE" / "OLD.ZIP", root / "TREE" / "LINK.ZIP");
    image = (root / "DISK.IMA").string();
    Run("mkfs.fat -C -F 12 " + image + " 360");
    Run("mmd -i " + image + " ::/A");
    Run("mcopy -i " + image + " " + (root / "TREE" / "OLD.ZIP").string() + " ::/A/");
    StartDrives("C=" + (root / "TREE").string() + ";A=" + image, root.string());
  }
  void TearDown() override {
    StartDrives("", "/");
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  void Write(const std::string& rel, const std::string& content) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << content;
  }
  static void Run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }
  // Every directory is read anew, as a new run of the program reads it.
  void Restart() { StartDrives("C=" + (root / "TREE").string() + ";A=" + image, root.string()); }
};

TEST_F(HostIdentityTest, AFileChangesWithItsSizeAndTimesItsDirectoryWithItsNames) {
  const std::optional<HostIdentity> file = IdentityOf("C:\\OLD.ZIP");
  const std::optional<HostIdentity> directory = IdentityOf("C:\\");
  ASSERT_TRUE(file && directory);
  EXPECT_EQ(file->Size, 9u);
  struct stat longName;
  ASSERT_EQ(stat((root / "TREE" / "Long Name.txt").c_str(), &longName), 0);
  EXPECT_EQ(IdentityOf("C:\\LONGNA~1.TXT")->Inode, longName.st_ino);
  // A link to a file stands for the file.
  EXPECT_EQ(IdentityOf("C:\\LINK.ZIP"), file);
  EXPECT_FALSE(IdentityOf("C:\\NONE.ZIP"));

  // Rewritten in place with the same size and its time put back: its
  // change time still tells.
  const timespec back[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(file->Modified / 1'000'000'000), static_cast<long>(file->Modified % 1'000'000'000)}};
  Write("TREE/OLD.ZIP", "ZIP BYTES");
  utimensat(AT_FDCWD, (root / "TREE" / "OLD.ZIP").c_str(), back, 0);
  Restart();
  const std::optional<HostIdentity> rewritten = IdentityOf("C:\\OLD.ZIP");
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(rewritten->Modified, file->Modified);
  EXPECT_NE(rewritten, file);
  // The directory holds the same names: the same identity.
  EXPECT_EQ(IdentityOf("C:\\"), directory);
  Write("TREE/NEW.TXT", "new");
  Restart();
  EXPECT_NE(IdentityOf("C:\\"), directory);
  EXPECT_EQ(IdentityOf("C:\\LINK.ZIP"), rewritten);
}

// The walk's way: beside the enumeration, the identity the path gives.
TEST_F(HostIdentityTest, AnEntryFoundHasTheIdentityItsPathHas) {
  Enumeration state;
  FoundEntry found;
  int asked = 0;
  for (bool more = FindFirst("C:\\*.*", 0x37, state, found); more; more = FindNext(state, found), ++asked)
    EXPECT_EQ(FoundIdentity(state), IdentityOf("C:\\" + std::string(found.Name.view()))) << found.Name.view();
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(FoundIdentity(state));  // the enumeration has ended
}

// Inside an image everything is as unchanged as the image file is.
TEST_F(HostIdentityTest, WhatLiesInAnImageHasTheIdentityOfTheImageFile) {
  struct stat info;
  ASSERT_EQ(stat(image.c_str(), &info), 0);
  for (const char* path : {"A:\\", "A:\\A", "A:\\A\\OLD.ZIP"}) {
    const std::optional<HostIdentity> identity = IdentityOf(path);
    ASSERT_TRUE(identity) << path;
    EXPECT_EQ(identity->Inode, info.st_ino) << path;
    EXPECT_EQ(identity->Size, static_cast<uint64_t>(info.st_size)) << path;
  }
}

TEST_F(HostIdentityTest, TheSourceOfEachDriveAndWhetherItIsThere) {
  EXPECT_EQ(DriveSourceOf('C'), fs::canonical(root / "TREE").string());
  EXPECT_EQ(DriveSourceOf('A'), image);
  EXPECT_FALSE(DriveSourceOf('Q'));

  const DriveSourceNow directory = DriveSourceState((root / "TREE").string());
  EXPECT_TRUE(directory.There && !directory.Image && !directory.MountRoot);
  EXPECT_EQ(directory.Identity, IdentityOf("C:\\"));
  const DriveSourceNow disk = DriveSourceState(image);
  EXPECT_TRUE(disk.There && disk.Image);
  EXPECT_EQ(disk.Identity, IdentityOf("A:\\"));
  EXPECT_TRUE(DriveSourceState("/").MountRoot);
  EXPECT_FALSE(DriveSourceState((root / "GONE").string()).There);
  EXPECT_TRUE(DriveSourceState(image + "#1").Image);
  EXPECT_FALSE(DriveSourceState((root / "GONE.IMA#1").string()).There);

  // A mount point left empty (the disc is out of the drive) is no source
  // of what was recorded on the disc; a directory that never was a mount
  // root is there as it is.
  struct Case {
    DriveSourceNow now;
    bool wasMountRoot;
    bool there;
  };
  const Case cases[] = {
      {{true, false, false, {}}, true, false},   {{true, false, true, {}}, true, true},
      {{true, false, false, {}}, false, true},   {{true, true, false, {}}, true, true},
      {{false, false, false, {}}, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SourceThere(c.now, c.wasMountRoot), c.there);
}

}  // namespace
