/*
 * Keeps the images the walk is inside as a stack and finds the one a path lies in, by host path or
 * by DOS path. Showing an image pushes it and forgetting removes it by its path. Both lookups run
 * from the newest entry back, so the innermost image answers.
 */
#include "platform/linux/drives/held_images.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/linux/drives/host_paths.h"
#include "platform/linux/drives/image_loop_guard.h"
#include "run/ascii.h"

namespace {

struct HeldImage {
  // Compared by address, so the record must stay in place while the image is shown.
  const DriveRecord* drive = nullptr;
  std::string path;
  std::string dosPath;
  std::shared_ptr<DiskImage> image;
  PackedTime time = 0;
};
// Those the walk is in, the innermost last (at most one per level of nesting).
std::vector<HeldImage> Held;

// The DOS path of a directory names it, or one below it: DOS names match
// in either case.
bool DosPathRunsThrough(std::string_view root, std::string_view dosPath) {
  if (dosPath.size() < root.size()) return false;
  // A longer path must go on with a backslash: C:\CD.ZIP does not hold C:\CD.ZIPS.
  if (dosPath.size() > root.size() && dosPath[root.size()] != '\\') return false;
  for (size_t k = 0; k < root.size(); ++k)
    if (UpperAscii(root[k]) != UpperAscii(dosPath[k])) return false;
  return true;
}

// The pointer leads into Held and is good only until an image is shown or forgotten.
const HeldImage* HeldHolding(const DriveRecord& drive, const std::string& path) {
  for (auto held = Held.rbegin(); held != Held.rend(); ++held)
    if (held->drive == &drive && IsHostAncestorOrSelf(held->path, path)) return &*held;
  return nullptr;
}

}  // namespace

void ShowHeldImage(const DriveRecord& drive, const std::string& path, const std::string& dosPath,
                   std::shared_ptr<DiskImage> image, PackedTime time) {
  Held.push_back({&drive, path, dosPath, std::move(image), time});
}

void ForgetHeldImage(const std::string& path) {
  std::erase_if(Held, [&](const HeldImage& held) { return held.path == path; });
  ForgetEnteredPaths(path);
}

bool AnyHeldImage() { return !Held.empty(); }

std::optional<ImagePlace> HeldImageAt(const DriveRecord& drive, const std::string& path) {
  const HeldImage* held = HeldHolding(drive, path);
  if (held == nullptr) return std::nullopt;
  // The image's own path becomes "/"; below it the slash is kept, so "/srv/CD.ZIP/DISK.IMA/GAMES"
  // gives "/GAMES".
  const std::string inner = path.size() == held->path.size() ? "/" : path.substr(held->path.size());
  return ImagePlace{held->image, inner, held->path, held->time};
}

bool InsideHeldImage(const DriveRecord& drive, const std::string& path) {
  return !Held.empty() && HeldHolding(drive, path) != nullptr;
}

std::optional<HeldImageRoot> HeldImageAbove(const DriveRecord& drive, std::string_view dosPath) {
  for (auto held = Held.rbegin(); held != Held.rend(); ++held)
    if (held->drive == &drive && DosPathRunsThrough(held->dosPath, dosPath))
      return HeldImageRoot{held->dosPath, held->path};
  return std::nullopt;
}
