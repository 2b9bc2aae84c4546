// The paths by which each directory of an image was entered, by the host
// file of the image and where the directory begins. A directory recorded
// under several names (a tool that found it twice in its source, a
// cross-linked entry of a damaged image) is walked by each path; but a
// chain of such directories would make the walk grow as a power of its
// length. So a new path enters a directory through an entry not followed
// into it yet or, through one already followed, while its paths number
// fewer than those entries plus 16: its visits stay below the entries that
// name it plus 16, and the walk grows with the image. An image met on a
// host drive forgets them once it is closed: the walk has left it.

#include "platform/linux/drives/image_loop_guard.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

struct EnteredDirectory {
  std::unordered_set<std::string> paths;    // inner paths that entered it
  std::unordered_set<std::string> entries;  // the entries followed into it: parent's start and name
};
std::unordered_map<std::string, std::unordered_map<uint64_t, EnteredDirectory>> EnteredPaths;
constexpr size_t PathsBeyondEntries = 16;

}  // namespace

bool MayEnterBy(const std::string& file, uint64_t start, std::string_view inner, uint64_t parent,
                std::string_view name) {
  EnteredDirectory& directory = EnteredPaths[file][start];
  std::string path(inner);
  if (directory.paths.contains(path)) return true;
  std::string through = std::to_string(parent) + '/';
  through += name;
  const bool newEntry = !directory.entries.contains(through);
  if (!newEntry && directory.paths.size() >= directory.entries.size() + PathsBeyondEntries) return false;
  directory.paths.insert(std::move(path));
  if (newEntry) directory.entries.insert(std::move(through));
  return true;
}

void ForgetEnteredPaths(const std::string& file) { EnteredPaths.erase(file); }

void ForgetAllEnteredPaths() { EnteredPaths.clear(); }
