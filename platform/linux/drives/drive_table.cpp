/*
 * Splits a drive setting into letter and path pairs, words the refusal of a bad one, and looks up
 * records in the shared DriveTable. Parsed pairs are views into the caller's text, which must
 * outlive them.
 */
#include "platform/linux/drives/drive_table.h"

#include <algorithm>

#include "run/ascii.h"

DrivePairs ParseDrivePairs(std::string_view value) {
  DrivePairs read;
  size_t i = 0;
  // The bound includes size() so that empty text at the end is still judged: "C=/;" leaves i at 4,
  // its size, and yields an empty, bad pair.
  while (i <= value.size()) {
    const size_t end = std::min(value.find(';', i), value.size());
    const std::string_view pair = value.substr(i, end - i);
    i = end + 1;
    const char letter = pair.empty() ? '\0' : UpperAscii(pair[0]);
    const bool wellFormed = pair.size() >= 3 && pair[1] == '=' && letter >= 'A' && letter <= 'Z';
    const bool repeated = wellFormed && std::any_of(read.pairs.begin(), read.pairs.end(),
                                                    [&](const DrivePair& p) { return p.letter == letter; });
    if (!wellFormed || repeated) {
      read.pairs.clear();
      read.bad = pair;
      read.repeated = repeated;
      return read;
    }
    read.pairs.push_back({letter, pair.substr(2)});
  }
  return read;
}

std::string BadPairText(const DrivePairs& read) {
  if (read.repeated && read.bad && !read.bad->empty()) {
    return "gives drive " + std::string(1, UpperAscii(read.bad->front())) + " again";
  }
  return "is not LETTER=DIRECTORY";
}

DriveRecord* DriveOf(char letter) {
  const char upper = UpperAscii(letter);
  for (DriveRecord& drive : DriveTable.drives)
    if (drive.Letter == upper) return &drive;
  return nullptr;
}

// Needs a filled table, as current is not checked against it.
DriveRecord& CurrentDrive() { return DriveTable.drives[static_cast<size_t>(DriveTable.current)]; }
