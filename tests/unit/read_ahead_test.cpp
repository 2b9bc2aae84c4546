// The helpers that read ahead start only after several slow waits out of
// the last eight, then read the whole tree the walk started from (below it
// too, in the subdirectory the slow waits were not in) and nothing beside
// it, ask the walk's test about every file, and stop when told.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/linux/drives/read_ahead.h"
#include "platform/read_ahead.h"
#include "read_ahead_support.h"

namespace fs = std::filesystem;

namespace {

using read_ahead_support::Record;
using read_ahead_support::SeenAll;

TEST(ReadAhead, StartsAfterFourSlowWaitsOfEightAndReadsTheWholeTree) {
  unsetenv("TROVEX_READ_AHEAD");
  char pattern[] = "/tmp/txahed-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  for (const char* rel : {"WALK/A.ZIP", "WALK/Long name.doc", "WALK/SUB/B.ZIP", "WALK/SUB/DEEP/C.TXT",
                          "WALK/OTHER/D.TXT", "BESIDE/E.TXT"}) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << "x";
  }
  // A link to a file is a file to the walk, and so to the helpers.
  fs::create_symlink("A.ZIP", root / "WALK" / "LINK.ZIP");
  const std::string start = (root / "WALK").string();
  const std::string sub = (root / "WALK" / "SUB").string();

  AllowReadAhead(Record, true);
  // The way to the walk's start is read, then the start is entered.
  NoteWait(WaitKind::DirectoryRead, root.string(), 20'000, 2);
  NoteWait(WaitKind::DirectoryRead, start, 20'000, 4);
  NoteDirectoryEntered(start);
  NoteDirectoryEntered(sub);            // inside that walk
  NoteDirectoryEntered(root.string());  // the way back up
  for (int i = 0; i < 8; ++i) NoteWait(WaitKind::File, start, 5'000, 0);
  EXPECT_FALSE(ReadAheadRunning());
  // A large directory read warm is not slow: half a microsecond per entry.
  NoteWait(WaitKind::DirectoryRead, sub, 600'000, 1000);
  NoteWait(WaitKind::File, sub, 900'000, 0);
  NoteWait(WaitKind::File, sub, 5'000, 0);
  NoteWait(WaitKind::File, sub, 900'000, 0);
  NoteWait(WaitKind::File, sub, 900'000, 0);
  EXPECT_FALSE(ReadAheadRunning());  // three slow waits
  NoteWait(WaitKind::File, sub, 900'000, 0);
  ASSERT_TRUE(ReadAheadRunning());  // the fourth of the last eight

  // The helpers start from the walk's start, not from SUB.
  const std::set<std::string> wanted = {"A.ZIP", "LINK.ZIP", "LONGNA~1.DOC", "B.ZIP", "C.TXT", "D.TXT"};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a safety net only
  while (!SeenAll(wanted) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(SeenAll(wanted));

  StopReadAhead();
  EXPECT_FALSE(ReadAheadRunning());
  EXPECT_FALSE(SeenAll({"E.TXT"}));  // beside the walk's start
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
