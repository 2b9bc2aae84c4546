#include "archive/nested_containers.h"

#include "archive/archive_kinds.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "run/ascii.h"
#include "run/run_data.h"

namespace {

// The line names a method by its whole name where the listing's five
// letters cut it (ZIP's and ARC's), without the blanks that centre it.
std::string MethodWord(const Text<5>& method) {
  struct Word {
    std::string_view Short;
    std::string_view Whole;
  };
  static constexpr Word Words[] = {
      {"Defla", "Deflate"},  {"Implo", "Implode"},  {"Shrun", "Shrink"},   {"Redu1", "Reduce 1"}, {"Redu2", "Reduce 2"},
      {"Redu3", "Reduce 3"}, {"Redu4", "Reduce 4"}, {"Token", "Tokenize"}, {"Packd", "Pack"},     {"Squzd", "Squeeze"},
      {"Crun1", "Crunch 1"}, {"Crun2", "Crunch 2"}, {"Crun3", "Crunch 3"}, {"Crun4", "Crunch 4"}, {"Sqash", "Squash"}};
  for (const Word& word : Words)
    if (method.view() == word.Short) return std::string(word.Whole);
  std::string_view text = method.view();
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

}  // namespace

std::string TooDeepReason() { return "more than " + std::to_string(MostNestedLevels) + " levels deep"; }

Text<10> ContainerType(std::string_view entryName) {
  // Asked of every entry of every archive: only the last four characters can
  // hold the dot of an extension of one to three, so no more are read.
  const size_t size = entryName.size();
  size_t dot = size;
  for (size_t back = 1; back <= 4 && back <= size; ++back) {
    const char c = entryName[size - back];
    if (c == '\\') return {};
    if (c == '.') {
      dot = size - back;
      break;
    }
  }
  if (dot + 1 >= size) return {};
  char upper[3];
  const size_t length = size - dot - 1;
  for (size_t i = 0; i < length; ++i) upper[i] = UpperAscii(entryName[dot + 1 + i]);
  const std::string_view extension(upper, length);
  if (extension == SelfExtractorExtension) return Settings.HandleExe != 0 ? Text<10>(extension) : Text<10>();
  if (extension == ZippedImageExtension) return Text<10>(ZippedImageArcType);
  return NamesArchiveKind(extension) || NamesImageKind(extension) ? Text<10>(extension) : Text<10>();
}

InnerContainer InnerContainerOf(std::string_view archivePath, const ArchiveEntry& entry, const Text<10>& arcType,
                                int level) {
  InnerContainer inner;
  inner.Path.assign(archivePath);
  inner.Path += '\\';
  inner.Path.append(entry.Name.view());
  inner.Entry.Name = entry.Name;
  inner.Entry.Utf8Name = entry.Utf8Name;
  inner.ArcType = arcType;
  inner.Image = NamesImageKind(arcType.view());
  inner.DataAt = entry.DataAt;
  inner.Size = entry.DataSize >= 0 ? static_cast<uint64_t>(entry.DataSize) : entry.Packed;
  inner.Time = EntryTime(entry);
  inner.Stored = entry.Stored;
  inner.Packed = PackedEntryOf(entry);
  if (entry.Encrypted) {
    inner.NotEntered = "encrypted";
  } else if (entry.Split) {
    inner.NotEntered = "continued in another volume";
  } else if (!entry.Stored && !CanUnpack(entry.Packing, entry.Method.view())) {
    inner.NotEntered = "method " + MethodWord(entry.Method);
  } else if (entry.DataAt < 0) {
    // Stored, but not in one run of the file: spread over a cabinet's data
    // blocks, or a sparse file of a tar.
    inner.NotEntered = "stored in pieces";
  } else if (level > MostNestedLevels) {
    inner.NotEntered = TooDeepReason();
  }
  return inner;
}
