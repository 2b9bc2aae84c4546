/*
 * Joins, compares, cuts and normalises absolute paths purely as text.
 */
#include "platform/linux/drives/host_paths.h"

#include <algorithm>
#include <vector>

std::string JoinHostPath(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

bool IsHostAncestorOrSelf(std::string_view ancestor, std::string_view path) {
  // The root ends in the separator itself, so the test below, which wants a slash after the
  // ancestor, would refuse "/etc".
  if (ancestor == "/") return !path.empty() && path.front() == '/';
  return path == ancestor ||
         (path.size() > ancestor.size() && path.substr(0, ancestor.size()) == ancestor && path[ancestor.size()] == '/');
}

// The result views the caller's text, which must outlive it, except for the constant "/".
std::string_view ParentOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string_view::npos ? std::string_view("/") : path.substr(0, slash);
}

std::string NormalisedPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    const size_t slash = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, slash - i);
    if (part == "..") {
      // A ".." at the root stays there: "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    // Steps past the end after the last part, which ends the loop.
    i = slash + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}
