// The cheap paths of the host layer give what the plain ones give: entry
// details asked for on request, and files read through a window of bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/linux/drives/snapshot_cache.h"
#include "platform/linux/dos_paths.h"
#include "platform/linux/drives/drive_table.h"

namespace fs = std::filesystem;

namespace {

class HostReading : public ::testing::Test {
 protected:
  fs::path root;

  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    char pattern[] = "/tmp/txread-XXXXXX";
    root = mkdtemp(pattern);
  }
  void TearDown() override {
    ForgetSnapshots();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path Make(const std::string& rel, const std::string& content) {
    const fs::path path = root / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  void UseTree() { StartDrives("C=" + root.string(), root.string()); }
};

struct Listed {
  std::string name;
  uint8_t attr;
  PackedTime time;
  uint64_t size;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> List(Details details) {
  std::vector<Listed> listed;
  Enumeration state;
  FoundEntry found;
  for (bool more = FindFirst("*.*", 0x37, state, found, details); more; more = FindNext(state, found)) {
    if (details == Details::OnRequest) EntryDetails(state, found);
    listed.push_back({std::string(found.Name.view()), found.Attr, found.Time, found.Size});
  }
  return listed;
}

// Files, a link to a file (the target's size), a hidden file, a directory:
// asked for on request, each entry has the details an eager find gives.
TEST_F(HostReading, DetailsOnRequestAreTheDetailsOfAnEagerFind) {
  const fs::path big = Make("big.dat", std::string(5000, 'x'));
  Make(".hidden", "abc");
  Make("sub/inner.txt", "1");
  fs::create_symlink(big, root / "link.dat");
  const timespec times[2] = {{345678901, 0}, {345678901, 0}};
  utimensat(AT_FDCWD, big.c_str(), times, 0);
  UseTree();
  const std::vector<Listed> eager = List(Details::Now);
  ForgetSnapshots();
  const std::vector<Listed> onRequest = List(Details::OnRequest);
  EXPECT_EQ(onRequest, eager);
  ASSERT_EQ(eager.size(), 4u);
  EXPECT_EQ(eager[0].name, "BIG.DAT");
  EXPECT_EQ(eager[0].size, 5000);
  EXPECT_EQ(eager[0].time, PackedLocalTime(345678901));
  EXPECT_EQ(eager[1].name, "HIDDEN~1");
  EXPECT_NE(eager[1].attr & AttrHidden, 0);
  EXPECT_EQ(eager[2].name, "LINK.DAT");
  EXPECT_EQ(eager[2].size, 5000);
  EXPECT_EQ(eager[3].name, "SUB");
}

// The names and the kind of entry are there before any detail is asked.
TEST_F(HostReading, NamesAndKindsWithoutDetails) {
  Make("a.zip", "PK");
  Make("dir/x", "");
  UseTree();
  Enumeration state;
  FoundEntry found;
  ASSERT_TRUE(FindFirst("*.*", 0x37, state, found, Details::OnRequest));
  EXPECT_EQ(found.Name, "A.ZIP");
  EXPECT_EQ(found.Attr & AttrDirectory, 0);
  ASSERT_TRUE(FindNext(state, found));
  EXPECT_EQ(found.Name, "DIR");
  EXPECT_NE(found.Attr & AttrDirectory, 0);
  EXPECT_FALSE(FindNext(state, found));
}

// Reads at offsets in, across and beyond a 64 KiB window, smaller and
// larger than it, backwards and forwards, give the bytes of content.
void ExpectReadsGive(int handle, const std::string& content) {
  const auto size = static_cast<int64_t>(content.size());
  EXPECT_EQ(FileSize(handle), size);
  struct Step {
    int32_t seek;  // -1: read on from where the last read ended
    int32_t count;
  };
  const Step steps[] = {{0, 10},     {-1, 30},   {32760, 20},    {10, 5}, {65530, 40000}, {-1, 100},   {99990, 50},
                        {100000, 4}, {5, 99995}, {40000, 32768}, {-1, 1}, {32767, 1},     {0, 100001}, {99999, 1}};
  int64_t position = 0;
  std::vector<uint8_t> buffer(110000);
  for (const Step& step : steps) {
    if (step.seek >= 0) {
      SeekFile(handle, step.seek);
      position = step.seek;
    }
    const int64_t expected = std::max<int64_t>(0, std::min<int64_t>(step.count, size - position));
    const int32_t got = ReadFile(handle, buffer.data(), step.count);
    ASSERT_EQ(got, expected) << "at " << position << " count " << step.count;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(got)),
              content.substr(static_cast<size_t>(position), static_cast<size_t>(got)))
        << "at " << position;
    position += got;
  }
  SeekFile(handle, -2);  // taken as the end
  EXPECT_EQ(ReadFile(handle, buffer.data(), 16), 0);
}

std::string KnownBytes(size_t count) {
  std::string content(count, '\0');
  for (size_t k = 0; k < content.size(); ++k) content[k] = static_cast<char>((k * 7 + k / 251) & 0xFF);
  return content;
}

TEST_F(HostReading, ReadsThroughTheWindowGiveTheFileBytes) {
  const std::string content = KnownBytes(100000);
  Make("data.bin", content);
  UseTree();
  const OpenResult opened = OpenReadOnly("DATA.BIN");
  ASSERT_GE(opened.handle, 0);
  ExpectReadsGive(opened.handle, content);
  CloseFile(opened.handle);
}

// Bytes in memory opened as a file, and a window of them, read as a file on
// the disk does; HeldBytesAt gives every span that lies inside them.
TEST_F(HostReading, MemoryFilesAndTheirWindowsReadAsFiles) {
  const std::string content = KnownBytes(100300);
  const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
  const OpenResult memory = OpenMemoryFile(bytes, 100300, "C:\\A.ZIP\\B.ZIP", 0x5A215C40);
  ASSERT_GE(memory.handle, 0);
  EXPECT_EQ(FileTimeOf(memory.handle), 0x5A215C40u);
  const OpenResult window = OpenWindowOf(memory.handle, 300, 200000, "C:\\A.ZIP\\B.ZIP\\C.ZIP", 0x5A215C41);
  ASSERT_GE(window.handle, 0);
  EXPECT_EQ(FileTimeOf(window.handle), 0x5A215C41u);
  ExpectReadsGive(window.handle, content.substr(300));
  ExpectReadsGive(memory.handle, content);
  const uint8_t* held = HeldBytesAt(memory.handle, 70000, 30000);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held[0], bytes[70000]);
  EXPECT_EQ(HeldBytesAt(memory.handle, 100299, 2), nullptr);  // beyond the end: a read gives what is there
  uint8_t last[2] = {};
  EXPECT_EQ(ReadFile(memory.handle, last, 2), 1);
  EXPECT_EQ(last[0], bytes[100299]);
  EXPECT_FALSE(ReadFailed(window.handle));
  CloseFile(window.handle);
  CloseFile(memory.handle);
}

// More files open than there are windows: each still reads its own bytes.
TEST_F(HostReading, ManyOpenFilesKeepTheirOwnPositions) {
  std::vector<int> handles;
  for (int k = 0; k < 7; ++k) Make("f" + std::to_string(k), std::string(100, static_cast<char>('a' + k)));
  UseTree();
  for (int k = 0; k < 7; ++k) {
    const OpenResult opened = OpenReadOnly("F" + std::to_string(k));
    ASSERT_GE(opened.handle, 0);
    handles.push_back(opened.handle);
  }
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 7; ++k) {
      uint8_t bytes[60] = {};
      EXPECT_EQ(ReadFile(handles[static_cast<size_t>(k)], bytes, 60), round == 0 ? 60 : 40);
      EXPECT_EQ(bytes[0], 'a' + k);
    }
  }
  for (int handle : handles) CloseFile(handle);
}

// Positions beyond 4 GiB, through a window and directly (a fifth handle,
// when the four windows are taken), in a file whose gaps are holes.
TEST_F(HostReading, PositionsBeyond4GiB) {
  const int64_t marked = (int64_t{4} << 30) + 10;
  const int64_t size = (int64_t{5} << 30) + 3;
  const fs::path path = Make("huge.bin", "");
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(marked);
    file << "MARKED";
  }
  fs::resize_file(path, static_cast<uintmax_t>(size));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  if (info.st_blocks * 512 > (1 << 20)) GTEST_SKIP() << "the file system of /tmp keeps no holes";
  UseTree();
  std::vector<int> handles;
  for (int k = 0; k < 5; ++k) {
    const OpenResult opened = OpenReadOnly("HUGE.BIN");
    ASSERT_GE(opened.handle, 0);
    handles.push_back(opened.handle);
  }
  for (int handle : handles) {
    EXPECT_EQ(FileSize(handle), size);
    uint8_t bytes[16] = {};
    SeekFile(handle, marked);
    ASSERT_EQ(ReadFile(handle, bytes, 6), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 6), "MARKED");
    SeekFile(handle, size - 3);
    EXPECT_EQ(ReadFile(handle, bytes, 16), 3);
    SeekFile(handle, -1);  // the end
    EXPECT_EQ(ReadFile(handle, bytes, 16), 0);
  }
  for (int handle : handles) CloseFile(handle);
}

}  // namespace
