// The walks through a sink that collects: what the directory scanner and
// the archive scanner hand to the listing, and in what order, on a real
// tree with an archive made by zip at test time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/listing_sink.h"
#include "platform/linux/drives/drive_start.h"
#include "run/run_data.h"
#include "select/mask.h"
#include "walk/directory_scanner.h"
#include "walk/file_table.h"

namespace fs = std::filesystem;

namespace {

// Lives at namespace scope because the sink's lambdas capture nothing and can reach only such
// state. It outlasts a single test, so SetUp empties it.
std::vector<std::string> Events;

// Both views are copied into strings first, since joining a string and a string_view with + is not
// generally available.
std::string Text(std::string_view a, std::string_view b = {}) { return std::string(a) + std::string(b); }

const char* EndName(WalkEnd end) {
  switch (end) {
    case WalkEnd::End: return "end";
    case WalkEnd::Damaged: return "damaged";
    case WalkEnd::Enough: return "enough";
    case WalkEnd::Unread: return "unread";
  }
  return "?";
}

// The initialisers are matched by position, so their order must follow the fields of ListingSink.
// Several callbacks share a signature: swapping the enter and heading lambdas would still compile
// and merely log the wrong word.
constexpr ListingSink Collecting = {
    [](std::string_view dir) { Events.push_back(Text("enter ", dir)); },
    [] { Events.emplace_back("leave"); },
    [](std::string_view path) { Events.push_back(Text("invalid ", path)); },
    [](std::string_view dir) { Events.push_back(Text("heading ", dir)); },
    [](std::string_view dir, const FileEntry& file) {
      Events.push_back(Text("file ", dir) + std::string(file.Name.view()) + " " + std::to_string(file.Size));
    },
    [](std::string_view dir, const ListingSums& sums) {
      Events.push_back(Text("files ", dir) + " " + std::to_string(sums.Count) + " " + std::to_string(sums.Unpacked));
    },
    [](std::string_view archive, int32_t) { Events.push_back(Text("archive ", archive)); },
    [](std::string_view kind) { Events.push_back(Text("kind ", kind)); },
    [](std::string_view kind, const ContainerChain&) { Events.push_back(Text("opened ", kind)); },
    [](std::string_view, const ArchiveEntry& entry, uint32_t number) {
      // The entry's number comes before its unpacked size, so "entry inner.txt 1 6" is entry 1
      // with the six bytes of "inside".
      Events.push_back(Text("entry ", entry.Name.view()) + " " + std::to_string(number) + " " +
                       std::to_string(entry.Unpacked));
    },
    [](std::string_view, const ListingSums& sums, WalkEnd end) {
      Events.push_back(std::string(EndName(end)) + " " + std::to_string(sums.Count) + " " +
                       std::to_string(sums.Unpacked));
    },
    [](std::string_view archive, ArchiveFault) { Events.push_back(Text("damage line ", archive)); },
    [](const ContainerChain& container, std::string_view) { Events.push_back(Text("not entered ", container.Path)); },
    [](const ContainerChain& image) { Events.push_back(Text("image ", image.Path)); },
    [] { Events.emplace_back("image left"); },
    [] { Events.emplace_back("summary"); },
    false,
};

class WalkListing : public ::testing::Test {
 protected:
  fs::path root;

  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/txlisting-XXXXXX";
    root = mkdtemp(pattern);
    fs::create_directories(root / "sub");
    std::ofstream(root / "a.txt") << "hello";
    std::ofstream(root / "sub" / "b.txt") << "hi";
    std::ofstream(root / "sub" / "bad.zip") << "no archive at all, not even a header";
    std::ofstream(root / "inner.txt") << "inside";
    // Changing into the directory first stores the entry as plain inner.txt, without a path. The
    // rm leaves the text only inside the archive; otherwise the walk would also list it as a file
    // of the root. With &&, a failure at any step gives a non-zero status and stops the setup.
    const std::string zip = "cd '" + root.string() + "' && zip -q -X pack.zip inner.txt && rm inner.txt";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    // The temporary tree becomes drive C, which is why sub/b.txt is expected as C:\SUB\B.TXT.
    StartDrives("C=" + root.string(), root.string());
    ASSERT_TRUE(AllocateFileTable());
    Settings.SubdirsAlso = 1;
    Settings.AllDirectories = 1;
    Settings.GlobalSearch = 1;
    Settings.SkipArchives = 0;
    ArchiveMask.assign("*.*");
    // The single mask sits in slot 1, not 0. It keeps both zip files out of the plain file lines,
    // yet the lower-case entry inner.txt is expected to match it.
    MaskList[1].assign("*.TXT");
    MaskCount = 1;
    CompileMaskList();
    Listing = Collecting;
    Events.clear();
  }
  void TearDown() override {
    ReleaseFileTable();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    fs::remove_all(root, ignored);
  }
};

// Archives are handed over as the enumeration meets them, a directory's
// plain files after its enumeration, before its subdirectories; a damaged
// archive ends with its sums, then the damage; nothing of a directory
// without matches but its end.
TEST_F(WalkListing, HandsEveryFindInWalkOrder) {
  Depth = 0;
  ScanDirectory("C:\\");
  // The sums stay separate: the root's "1 5" counts only a.txt with "hello", while the six bytes
  // in the archive appear in its own end line. The last two leaves close SUB, then the root.
  // Comparing the whole vector also rules out stray events such as a summary.
  const std::vector<std::string> expected = {
      "enter C:\\",
      "archive C:\\PACK.ZIP",
      "opened ZIP",
      "entry inner.txt 1 6",
      "end 1 6",
      "heading C:\\",
      "file C:\\A.TXT 5",
      "files C:\\ 1 5",
      "enter C:\\SUB\\",
      "archive C:\\SUB\\BAD.ZIP",
      "opened ZIP",
      "damaged 0 0",
      "damage line C:\\SUB\\BAD.ZIP",
      "heading C:\\SUB\\",
      "file C:\\SUB\\B.TXT 2",
      "files C:\\SUB\\ 1 2",
      "leave",
      "leave",
  };
  EXPECT_EQ(Events, expected);
}

TEST_F(WalkListing, ADirectoryNotEnteredIsHandedOver) {
  Depth = 0;
  ScanDirectory("C:\\NOWHERE");
  // The invalid line stands alone, so a directory that cannot be entered must produce neither an
  // enter nor a leave.
  EXPECT_EQ(Events, std::vector<std::string>{"invalid C:\\NOWHERE"});
}

}  // namespace
