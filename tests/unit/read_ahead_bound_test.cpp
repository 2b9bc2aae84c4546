// Reading ahead forced on, over a start with more subdirectories than the
// helpers may run ahead of the walk: they stop at their distance, and go on
// as the walk goes down into the directories.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/linux/drives/read_ahead.h"
#include "platform/read_ahead.h"
#include "read_ahead_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int Subdirectories = 700;  // beyond the distance (512 directories)
constexpr int Distance = 512;

size_t SeenCount() {
  std::lock_guard<std::mutex> hold(read_ahead_support::SeenLock);
  return read_ahead_support::Seen.size();
}

// The number seen once it has not grown for a while (or at a safety net).
size_t SeenWhenSettled(size_t enough) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  size_t seen = SeenCount();
  for (auto still = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t now = SeenCount();
    if (now != seen) {
      seen = now;
      still = std::chrono::steady_clock::now();
    } else if (seen >= enough || std::chrono::steady_clock::now() - still > std::chrono::milliseconds(500)) {
      break;
    }
  }
  return seen;
}

std::string Name(int k) { return "D" + std::to_string(k); }

TEST(ReadAheadBound, HelpersStayWithinTheirDistanceOfTheWalk) {
  setenv("TROVEX_READ_AHEAD", "always", 1);
  char pattern[] = "/tmp/txbound-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  for (int k = 0; k < Subdirectories; ++k) {
    fs::create_directory(root / Name(k));
    std::ofstream(root / Name(k) / ("F" + std::to_string(k) + ".TXT")) << "x";
  }
  AllowReadAhead(read_ahead_support::Record, true);
  NoteWait(WaitKind::DirectoryRead, root.string(), 0, Subdirectories);
  ASSERT_TRUE(ReadAheadRunning());
  NoteDirectoryEntered(root.string());

  // The helpers ask about the file of each subdirectory they read: the
  // start and then the distance, less the start, of its subdirectories.
  const size_t ahead = SeenWhenSettled(Subdirectories);
  EXPECT_LE(ahead, static_cast<size_t>(Distance));
  EXPECT_LT(ahead, static_cast<size_t>(Subdirectories));

  // The walk goes into each subdirectory and back up: the rest is read.
  for (int k = 0; k < Subdirectories; ++k) {
    NoteDirectoryEntered((root / Name(k)).string());
    NoteDirectoryEntered(root.string());
  }
  EXPECT_EQ(SeenWhenSettled(Subdirectories), static_cast<size_t>(Subdirectories));
  StopReadAhead();
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
