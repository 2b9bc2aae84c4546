// Reading ahead forced on: the helpers start at the walk's first wait, on the
// way to its start directory, and still read only the tree below the start
// once the walk has entered it; nothing beside it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/linux/drives/read_ahead.h"
#include "platform/read_ahead.h"
#include "read_ahead_support.h"

namespace fs = std::filesystem;

namespace {

using read_ahead_support::Record;

bool WasSeen(const std::string& name) { return read_ahead_support::SeenAll({name}); }

TEST(ReadAheadAlways, ReadsOnlyBelowTheEnteredStart) {
  setenv("TROVEX_READ_AHEAD", "always", 1);
  char pattern[] = "/tmp/txalwy-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  for (const char* rel : {"BESIDE/E.TXT", "DATA/SUB/A.DOC", "DATA/SUB/DEEP/B.DOC"}) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << "x";
  }
  AllowReadAhead(Record, true);
  // The way to C:\DATA\SUB: the root and DATA are read, then SUB entered.
  NoteWait(WaitKind::DirectoryRead, root.string(), 0, 2);
  ASSERT_TRUE(ReadAheadRunning());
  NoteWait(WaitKind::DirectoryRead, (root / "DATA").string(), 0, 1);
  NoteDirectoryEntered((root / "DATA" / "SUB").string());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a safety net only
  while (!(WasSeen("A.DOC") && WasSeen("B.DOC")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  StopReadAhead();
  EXPECT_TRUE(WasSeen("A.DOC") && WasSeen("B.DOC"));
  EXPECT_FALSE(WasSeen("E.TXT"));
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
