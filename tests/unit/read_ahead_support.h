#pragma once
// What the read-ahead helpers asked about, recorded by the test function
// handed to them (they call it on their own threads).
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/read_ahead.h"

namespace read_ahead_support {

inline std::mutex SeenLock;
inline std::set<std::string> Seen;

// Archives are files the walk opens, every other file one it asks about.
inline ReadAheadInterest Record(std::string_view dosName) {
  std::lock_guard<std::mutex> hold(SeenLock);
  Seen.insert(std::string(dosName));
  return dosName.ends_with(".ZIP") ? ReadAheadInterest::Contents : ReadAheadInterest::Details;
}

inline bool SeenAll(const std::set<std::string>& wanted) {
  std::lock_guard<std::mutex> hold(SeenLock);
  for (const std::string& name : wanted)
    if (!Seen.contains(name)) return false;
  return true;
}

}  // namespace read_ahead_support
