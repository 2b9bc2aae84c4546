#include "platform/linux/drives/met_images.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/disk.h"
#include "platform/linux/drives/environment_settings.h"
#include "platform/linux/drives/host_paths.h"
#include "platform/linux/drives/image_loop_guard.h"
#include "platform/linux/images/disk_image.h"

namespace {

bool EnterImages = false;

// The images met on host drives, by the host path of their file. Only the
// most recently used few stay open; the others are opened again when the
// walk comes back to them.
constexpr size_t MetImagesOpen = 8;
struct MetImage {
  std::shared_ptr<DiskImage> image;
};
std::unordered_map<std::string, MetImage> Met;
std::vector<std::string> OpenOrder;  // the files of the images open, the most recently used last

std::shared_ptr<DiskImage> ImageOf(const std::string& file, MetImage& met) {
  if (met.image == nullptr) met.image = OpenDiskImage(file);
  std::erase(OpenOrder, file);
  if (met.image != nullptr) OpenOrder.push_back(file);
  while (OpenOrder.size() > MetImagesOpen) {
    Met[OpenOrder.front()].image.reset();
    ForgetEnteredPaths(OpenOrder.front());
    OpenOrder.erase(OpenOrder.begin());
  }
  return met.image;
}

bool HasImageExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  return extension == "ISO" || extension == "IMG" || extension == "IMA" || extension == "VFD";
}

}  // namespace

void StartImages() {
  EnterImages = SettingWord(EnvironmentSetting::Images) == "enter";
  Met.clear();
  OpenOrder.clear();
  ForgetAllEnteredPaths();
}

bool InsideMetImage(const std::string& path) {
  if (Met.empty()) return false;
  for (std::string_view at = path;; at = ParentOf(at)) {
    if (Met.contains(std::string(at))) return true;
    if (at == "/" || at.empty()) return false;
  }
}

std::optional<ImagePlace> MetImageAt(const std::string& path) {
  for (std::string_view at = path;; at = ParentOf(at)) {
    const auto met = Met.find(std::string(at));
    if (met != Met.end()) {
      std::shared_ptr<DiskImage> image = ImageOf(met->first, met->second);
      if (image == nullptr) return std::nullopt;
      const std::string inner = path.size() == at.size() ? "/" : path.substr(at.size());
      return ImagePlace{std::move(image), inner, met->first};
    }
    if (at == "/" || at.empty()) return std::nullopt;
  }
}

void ShowImagesAsDirectories(DirectorySnapshot& snapshot, const DriveServices& host) {
  if (!EnterImages) return;
  for (size_t k = snapshot.FirstNamed; k < snapshot.Entries.size(); ++k) {
    SnapshotEntry& entry = snapshot.Entries[k];
    if ((entry.Attr & AttrDirectory) != 0 || !HasImageExtension(entry.Name.view())) continue;
    const std::string file = JoinHostPath(snapshot.Path, entry.HostName);
    auto met = Met.find(file);
    if (met == Met.end()) {
      std::shared_ptr<DiskImage> image = OpenDiskImage(file);
      if (image == nullptr) continue;
      met = Met.emplace(file, MetImage{std::move(image)}).first;
      ImageOf(met->first, met->second);  // keeps the number open bounded
    }
    if (!entry.DetailsKnown) host.FillDetails(snapshot, entry);
    entry.Attr = static_cast<uint8_t>(AttrDirectory | (entry.Attr & (AttrHidden | AttrReadOnly)));
    entry.Size = 0;
  }
}
