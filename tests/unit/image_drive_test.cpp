// The DOS services on a drive that is a disk image (made by mkfs.fat and
// mtools): changes of directory, find first with ".." and "." in their
// place, files by handle, the allocation unit, and a damaged image whose
// subdirectory leads back to its parent, which is not entered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/linux/dos_paths.h"

namespace fs = std::filesystem;

namespace {

class ImageDrive : public ::testing::Test {
 protected:
  fs::path root;
  std::string image;

  void SetUp() override {
    setenv("TZ", "UTC", 1);
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    char pattern[] = "/tmp/tximagedrive-XXXXXX";
    root = mkdtemp(pattern);
    image = (root / "DISK.IMA").string();
    std::ofstream(root / "DATA.BIN", std::ios::binary) << std::string(3000, 'd') << "END";
    Run("mkfs.fat -C -F 12 -s 2 " + image + " 360");
    Run("mmd -i " + image + " ::/A ::/A/B");
    Run("mcopy -i " + image + " " + (root / "DATA.BIN").string() + " ::/A/");
    StartDrives("C=" + root.string() + ";A=" + image, root.string());
  }
  void TearDown() override {
    StartDrives("", "/");
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  static void Run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }
};

std::vector<std::string> Names(std::string_view pattern, uint8_t attributes) {
  std::vector<std::string> names;
  Enumeration state;
  FoundEntry found;
  for (bool more = FindFirst(pattern, attributes, state, found); more; more = FindNext(state, found))
    names.push_back(std::string(found.Name.view()) + ":" + std::to_string(found.Attr));
  return names;
}

TEST_F(ImageDrive, DirectoriesAndFilesThroughTheDosServices) {
  EXPECT_EQ(AllocationUnitOf(1), 1024u);
  EXPECT_EQ(Names("A:\\*.*", 0x10), (std::vector<std::string>{"A:16"}));
  ASSERT_TRUE(ChangeDirectory("A:\\A"));
  EXPECT_EQ(std::string(CurrentDirectory().view()), "A:\\A");
  EXPECT_EQ(Names("*.*", 0x37), (std::vector<std::string>{".:16", "..:16", "B:16", "DATA.BIN:32"}));
  EXPECT_TRUE(ChangeDirectory("B"));
  EXPECT_TRUE(ChangeDirectory(".."));
  EXPECT_EQ(std::string(CurrentDirectory().view()), "A:\\A");
  EXPECT_FALSE(ChangeDirectory("A:\\A\\DATA.BIN"));
  EXPECT_EQ(OpenReadOnly("A:\\A").error, 5);
  EXPECT_EQ(OpenReadOnly("A:\\A\\NONE.BIN").error, 2);

  const OpenResult opened = OpenReadOnly("A:\\A\\DATA.BIN");
  ASSERT_GE(opened.handle, 0);
  EXPECT_EQ(FileSize(opened.handle), 3003);
  SeekFile(opened.handle, 3000);
  uint8_t bytes[8] = {};
  EXPECT_EQ(ReadFile(opened.handle, bytes, sizeof bytes), 3);
  EXPECT_EQ(std::memcmp(bytes, "END", 3), 0);
  CloseFile(opened.handle);
  // The host drive beside it is untouched.
  EXPECT_EQ(Names("C:\\*.BIN", 0x00), (std::vector<std::string>{"DATA.BIN:32"}));
}

TEST_F(ImageDrive, SubdirectoryLeadingBackIsNotEntered) {
  // B's first cluster made A's: B would hold A again, and so on.
  std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto entry = [&](const char* name) {
    for (size_t at = 0; at + 32 <= bytes.size(); at += 32)
      if (std::memcmp(bytes.data() + at, name, 11) == 0 && (bytes[at + 11] & 0x10) != 0) return at;
    return size_t{0};
  };
  const size_t a = entry("A          "), b = entry("B          ");
  ASSERT_TRUE(a != 0 && b != 0);
  f.seekp(static_cast<std::streamoff>(b + 26));
  f.write(bytes.data() + a + 26, 2);
  f.close();
  StartDrives("A=" + image, "/");
  EXPECT_TRUE(ChangeDirectory("A:\\A"));
  EXPECT_FALSE(ChangeDirectory("A:\\A\\B"));
  EXPECT_EQ(std::string(CurrentDirectory().view()), "A:\\A");
}

}  // namespace
