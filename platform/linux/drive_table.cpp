/*
 * Reads the text that binds letters to host directories, and finds drives in the shared DriveTable
 * by letter or as the current one.
 */
#include "platform/linux/drive_table.h"

#include <algorithm>

#include "run/ascii.h"

std::vector<DrivePair> ParseDrivePairs(std::string_view value) {
  std::vector<DrivePair> pairs;
  size_t i = 0;
  // At i == size an empty last pair is read and skipped, then i passes the end.
  while (i <= value.size()) {
    const size_t end = std::min(value.find(';', i), value.size());
    const std::string_view pair = value.substr(i, end - i);
    i = end + 1;
    if (pair.size() < 3 || pair[1] != '=') continue;
    const char letter = UpperAscii(pair[0]);
    if (letter < 'A' || letter > 'Z') continue;
    const auto same = std::find_if(pairs.begin(), pairs.end(), [&](const DrivePair& p) { return p.letter == letter; });
    if (same != pairs.end()) {
      // A repeated letter keeps its first position but takes the later path.
      same->path = pair.substr(2);
    } else {
      pairs.push_back({letter, pair.substr(2)});
    }
  }
  return pairs;
}

DriveRecord* DriveOf(char letter) {
  const char upper = UpperAscii(letter);
  for (DriveRecord& drive : DriveTable.drives)
    if (drive.Letter == upper) return &drive;
  return nullptr;
}

DriveRecord& CurrentDrive() { return DriveTable.drives[static_cast<size_t>(DriveTable.current)]; }
