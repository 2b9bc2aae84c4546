#include "platform/linux/drives/met_images.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/disk.h"
#include "platform/linux/drives/environment_settings.h"
#include "platform/linux/drives/host_paths.h"
#include "platform/linux/drives/image_loop_guard.h"
#include "platform/linux/drives/open_beneath.h"
#include "platform/linux/drives/read_errors.h"
#include "platform/linux/base/dos_errors.h"
#include "platform/linux/images/disk_image.h"

namespace {

bool EnterImages = false;

// The images met on host drives, by the host path of their file. Only the
// most recently used few stay open; the others are opened again when the
// walk comes back to them.
constexpr size_t MetImagesOpen = 8;
struct MetImage {
  std::shared_ptr<DiskImage> image;
  // Where it was met, to open it again as it was listed: the host drive,
  // whether it was listed as a link to a regular file, its DOS path.
  const DriveRecord* drive = nullptr;
  bool link = false;
  std::string dosPath;
};
std::unordered_map<std::string, MetImage> Met;
std::vector<std::string> OpenOrder;  // the files of the images open, the most recently used last

// An image met on a host drive, opened as it was listed: never through a
// link put in its place (see open_beneath.h), and its cue sheet, if it is
// one, naming only a file beside it. nullptr when it holds no image
// (error 0) or cannot be opened or read (error: the host's errno). dirFd is
// the directory's own handle, read at each try: with no descriptor left the
// handles are given back (it becomes -1) and the second try goes by path.
std::shared_ptr<DiskImage> OpenMetImage(const std::string& file, const int& dirFd, const char* name,
                                        const MetImage& met, int& error) {
  constexpr int Flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = OpenGivingBackHandles([&] {
    return dirFd >= 0 ? OpenEntryAt(dirFd, name, Flags, met.link) : OpenBeneath(met.drive->Root, file, Flags, met.link);
  });
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  return OpenDiskImageFile(fd, file, CueReach::BesideOnly, 0, error);
}

// A failure of opening or reading an image met on a host drive: said, never
// taken for a file that holds no image.
void ReportUnopenedImage(const std::string& dosPath, int error) {
  if (error == ELOOP)
    ReportNotSearched(NotSearched::Replaced, dosPath);
  else if (error != 0 && IsReadFailure(error))
    ReportReadFailure(dosPath, error);
}

std::shared_ptr<DiskImage> ImageOf(const std::string& file, MetImage& met) {
  if (met.image == nullptr) {
    int error = 0;
    constexpr int NoDirectory = -1;
    met.image = OpenMetImage(file, NoDirectory, nullptr, met, error);
    ReportUnopenedImage(met.dosPath, error);
  }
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
  return NamesImageKind(name.substr(dot + 1));
}

}  // namespace

bool NamesImageKind(std::string_view extension) {
  return extension == "ISO" || extension == "IMG" || extension == "IMA" || extension == "VFD";
}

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
      return ImagePlace{std::move(image), inner, met->first, std::nullopt};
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
      const HostDirectoryFacts& facts = std::get<HostDirectoryFacts>(snapshot.Facts);
      MetImage found{nullptr, facts.Drive, entry.Link, snapshot.DosPath};
      if (!snapshot.DriveRoot) found.dosPath += '\\';
      found.dosPath += entry.Name.view();
      int error = 0;
      found.image = OpenMetImage(file, facts.Handle, entry.HostName.c_str(), found, error);
      if (found.image == nullptr) {
        ReportUnopenedImage(found.dosPath, error);
        continue;
      }
      met = Met.emplace(file, std::move(found)).first;
      ImageOf(met->first, met->second);  // keeps the number open bounded
    }
    if (!entry.DetailsKnown) host.FillDetails(snapshot, entry);
    entry.Attr = static_cast<uint8_t>(AttrDirectory | (entry.Attr & (AttrHidden | AttrReadOnly)));
    entry.Size = 0;
  }
}
