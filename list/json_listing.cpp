// JSON Lines for programs (tx --json): one object per matching file or
// archive entry on standard output, and one per message of the listing
// (a damaged archive, a directory not entered), each with its "type"; no
// heading, no totals, no summary. The progress text stays on the console.
// docs/tx-json.schema.json describes the records.

#include "list/json_listing.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "list/archive_layouts.h"
#include "list/directory_layouts.h"
#include "list/json_text.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/host_path_of.h"
#include "platform/local_time.h"
#include "platform/read_failures.h"
#include "run/number_text.h"
#include "run/run_data.h"

namespace {

// "key":"text", or "key_bytes":"base64" where the bytes are no text.
void AppendName(std::string& record, std::string_view key, std::string_view bytes, bool storedAsUtf8) {
  record += '"';
  record += key;
  if (const std::optional<std::string> text = NameAsUtf8(bytes, storedAsUtf8)) {
    record += "\":";
    AppendString(record, *text);
  } else {
    record += "_bytes\":\"";
    record += Base64(bytes);
    record += '"';
  }
}

// A host path: as text where it is UTF-8, else in base64.
void AppendHostPath(std::string& record, const std::optional<std::string>& path) {
  if (!path) {
    record += "\"host_path\":null";
  } else if (IsUtf8(*path)) {
    record += "\"host_path\":";
    AppendString(record, *path);
  } else {
    record += "\"host_path_bytes\":\"" + Base64(*path) + '"';
  }
}

void AppendChainLink(std::string& record, std::string_view bytes, bool storedAsUtf8) {
  if (const std::optional<std::string> text = NameAsUtf8(bytes, storedAsUtf8)) {
    AppendString(record, *text);
  } else {
    record += "{\"bytes\":\"" + Base64(bytes) + "\"}";
  }
}

// The host place, and the chain inside it: the path inside the image, each
// container's entry on the way in, the entry itself.
void AppendPlace(std::string& record, const HostPlace& place, std::span<const ContainerLink> inside,
                 std::string_view entryName, bool storedAsUtf8) {
  AppendHostPath(record, place.File);
  record += ",\"chain\":[";
  bool first = true;
  const auto link = [&](std::string_view bytes, bool utf8) {
    if (bytes.empty()) return;
    if (!first) record += ',';
    AppendChainLink(record, bytes, utf8);
    first = false;
  };
  link(place.Inside, false);
  for (const ContainerLink& container : inside) link(container.Name.view(), container.Utf8Name);
  link(entryName, storedAsUtf8);
  record += ']';
}

// "path" of what lies in an archive: the archive's path (in the code page),
// then each name inside it as stored; "path_bytes" where one is no text.
void AppendPathInside(std::string& record, std::string_view archive, std::span<const ContainerLink> inside,
                      std::string_view entryName, bool storedAsUtf8) {
  std::optional<std::string> text = NameAsUtf8(archive, false);
  std::string bytes(archive);
  const auto add = [&](std::string_view name, bool utf8) {
    bytes += '\\';
    bytes += name;
    const std::optional<std::string> nameText = NameAsUtf8(name, utf8);
    if (text && nameText) {
      *text += '\\';
      *text += *nameText;
    } else {
      text.reset();
    }
  };
  for (const ContainerLink& container : inside) add(container.Name.view(), container.Utf8Name);
  add(entryName, storedAsUtf8);
  if (text) {
    record += "\"path\":";
    AppendString(record, *text);
  } else {
    record += "\"path_bytes\":\"" + Base64(bytes) + '"';
  }
}

void AppendNumber(std::string& record, std::string_view key, int64_t number) {
  record += ",\"";
  record += key;
  record += "\":";
  record += NumberText(number).view();
}

// A true size: one beyond 63 bits (only a damaged header holds one) stops
// at INT64_MAX.
void AppendSize(std::string& record, std::string_view key, uint64_t size) {
  AppendNumber(record, key, size > uint64_t{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(size));
}

void AppendTime(std::string& record, PackedTime time) {
  record += ",\"time\":";
  if (time == 0) {
    record += "null";
    return;
  }
  record += '"' + IsoTime(time, LocalOffsetSeconds(UnpackTime(time))) + '"';
}

void WriteRecord(const std::string& record) {
  WriteName(ResultChannel, record, true);
  EndLine(ResultChannel);
}

// A message of the listing as a record of its own type.
void WriteMessage(std::string_view type, std::string_view dosPath) {
  std::string record = "{\"type\":\"";
  record += type;
  record += "\",";
  AppendName(record, "path", dosPath, false);
  record += '}';
  WriteRecord(record);
}

// The host place of an archive of the drive, looked up at the first match
// inside it and kept for the archives inside that one.
std::string PlacedArchive;
std::optional<HostPlace> Placed;

const HostPlace& PlaceOf(std::string_view archive) {
  if (!Placed || archive != PlacedArchive) {
    PlacedArchive.assign(archive);
    Placed = HostPlaceOf(archive);
  }
  return *Placed;
}

// The disk images held in archives that the walk is in, innermost last:
// the DOS path each is shown at, and the chain of containers to it.
struct HeldImage {
  std::string Path;
  std::string Archive;
  std::vector<ContainerLink> Inside;
};
std::vector<HeldImage> HeldImages;

void HeldImageEntered(const ContainerChain& image) {
  HeldImages.push_back(
      {std::string(image.Path), std::string(image.Archive), {image.Inside.begin(), image.Inside.end()}});
}
void HeldImageLeft() {
  if (!HeldImages.empty()) HeldImages.pop_back();
}

void FileRecord(std::string_view directory, const FileEntry& file) {
  std::string dosPath(directory);
  dosPath += file.Name.view();
  std::string record = "{\"type\":\"file\",";
  AppendName(record, "path", dosPath, false);
  record += ',';
  // A file of an image held in an archive: the archive's host place, the
  // chain to the image, the file's path inside it.
  const HeldImage* image = HeldImages.empty() ? nullptr : &HeldImages.back();
  if (image != nullptr && dosPath.size() > image->Path.size() + 1 && dosPath.starts_with(image->Path) &&
      dosPath[image->Path.size()] == '\\') {
    AppendPlace(record, PlaceOf(image->Archive), image->Inside,
                std::string_view(dosPath).substr(image->Path.size() + 1), false);
  } else {
    AppendPlace(record, HostPlaceOf(dosPath), {}, {}, false);
  }
  record += ',';
  AppendName(record, "name", file.Name.view(), false);
  AppendSize(record, "size", file.Size);
  record += ",\"packed\":null";
  AppendTime(record, file.Time);
  record += ",\"method\":null";
  AppendNumber(record, "attributes", file.Attr);
  record += ",\"kind\":null,\"crc\":null}";
  WriteRecord(record);
}

// Where the archive being listed lies (the archive of the drive, the
// entries on the way in), and the name of its kind.
std::string ListedArchive;
std::vector<ContainerLink> ListedInside;
std::string ArchiveKindName;

void ArchiveOpened(std::string_view kind, const ContainerChain& where) {
  ArchiveKindName = kind;
  ListedArchive.assign(where.Archive);
  ListedInside.assign(where.Inside.begin(), where.Inside.end());
  // A new archive of the drive is looked up anew.
  if (where.Inside.empty()) Placed.reset();
  EndArchiveProgress(kind);
}

void EntryRecord(std::string_view, const ArchiveEntry& entry, uint32_t) {
  std::string record = "{\"type\":\"entry\",";
  // The archive's path is in the code page, the entry's name maybe in UTF-8.
  AppendPathInside(record, ListedArchive, ListedInside, entry.Name.view(), entry.Utf8Name);
  record += ',';
  AppendPlace(record, PlaceOf(ListedArchive), ListedInside, entry.Name.view(), entry.Utf8Name);
  record += ',';
  AppendName(record, "name", entry.Name.view(), entry.Utf8Name);
  AppendSize(record, "size", entry.Unpacked);
  AppendSize(record, "packed", entry.Packed);
  AppendTime(record, entry.Time);
  record += ",\"method\":";
  // As the table shows it, without the blanks that fill its column.
  const std::string_view method = entry.Method.view();
  AppendString(record, method.substr(0, method.find_last_not_of(' ') + 1));
  record += ",\"attributes\":null,\"kind\":";
  AppendString(record, ArchiveKindName);
  record += ",\"crc\":";
  if (entry.CrcBits == 0) {
    record += "null";
  } else {
    record += '"' + HexText(entry.Crc, entry.CrcBits / 4) + '"';
  }
  record += '}';
  WriteRecord(record);
}

// A container inside an archive that is not searched: where it lies, as
// an entry's place is given, and why.
void NotEnteredRecord(const ContainerChain& container, std::string_view why) {
  if (container.Inside.empty()) return;  // the chain ends in the container's own entry
  std::string record = "{\"type\":\"not entered\",";
  const std::span<const ContainerLink> way = container.Inside.first(container.Inside.size() - 1);
  const ContainerLink& last = container.Inside.back();
  AppendPathInside(record, container.Archive, way, last.Name.view(), last.Utf8Name);
  record += ',';
  AppendPlace(record, PlaceOf(container.Archive), way, last.Name.view(), last.Utf8Name);
  record += ",\"reason\":";
  AppendString(record, why);
  record += '}';
  WriteRecord(record);
}

void DamagedRecord(std::string_view archive, ArchiveFault fault) {
  WriteMessage(fault == ArchiveFault::EncryptedHeaders ? "encrypted headers" : "damaged", archive);
}

void HostReportRecord(std::string_view type, std::string_view dosPath, uint16_t dosError,
                      std::string_view hostMessage) {
  std::string record = "{\"type\":";
  AppendString(record, type);
  record += ',';
  AppendName(record, "path", dosPath, false);
  if (dosError != 0) AppendNumber(record, "error", dosError);
  record += ",\"message\":";
  AppendString(record, NameAsUtf8(hostMessage, false).value_or(std::string()));
  record += '}';
  WriteRecord(record);
}
// As the DOS layouts do, only where every name is asked for.
void InvalidDirectoryRecord(std::string_view path) {
  if (Settings.EveryName != 0 && Settings.NamesOnly == 0) WriteMessage("invalid directory", path);
}

// Progress only where the results do not go to the screen, so no record
// is ever written over a progress line.
void DirectoryProgress(std::string_view directory) {
  if (Redirected) ShowDirectoryProgress(directory);
}
void ArchiveProgress(std::string_view archive, int32_t fileSize) {
  if (Redirected) ShowArchiveProgress(archive, fileSize);
}
void ArchiveKind(std::string_view kind) {
  if (Redirected) ShowProgramKind(kind);
}

// The progress line cleared at the end; no summary.
void EndOfRun() {
  NormalVideo();
  CarriageReturn(ScreenChannel);
  ClearToEndOfLine();
}

void Nothing(std::string_view, const ListingSums&) {}

}  // namespace

ListingSink JsonListing() {
  ReceiveHostReports(HostReportRecord);
  ListingSink sink = SilentListing;
  sink.DirectoryEntered = DirectoryProgress;
  sink.DirectoryLeft = EndDirectoryProgress;
  sink.DirectoryInvalid = InvalidDirectoryRecord;
  sink.DirectoryFile = FileRecord;
  sink.DirectoryEnd = Nothing;
  sink.ArchiveProgress = ArchiveProgress;
  sink.ArchiveKindFound = ArchiveKind;
  sink.ArchiveOpened = ArchiveOpened;
  sink.ArchiveMatch = EntryRecord;
  sink.ArchiveDamaged = DamagedRecord;
  sink.ContainerNotEntered = NotEnteredRecord;
  sink.HeldImageEntered = HeldImageEntered;
  sink.HeldImageLeft = HeldImageLeft;
  sink.Summary = EndOfRun;
  return sink;
}
