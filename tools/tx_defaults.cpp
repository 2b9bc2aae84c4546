// tx-defaults: shows and changes the defaults stored in a tx program image.
//
// tx carries the start values of its settings in the DefaultsBlock, 188 bytes
// of initialised data that begin with the count byte 7 and "Config:". This
// tool finds that block in a built binary, prints its settings by name, and
// rewrites them after checking every value. The layout comes from
// run/run_data.h, so the offsets here are the ones the program itself uses.
//
//   tx-defaults show [BINARY]
//   tx-defaults set BINARY FIELD=VALUE...
//
// Exit codes: 0 done, 1 refused (no single block, a bad value, an unknown
// field, a file that cannot be read or written), 2 wrong usage.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/ascii.h"
#include "run/byte_load.h"
#include "run/run_data.h"
#include "run/packed_time.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

enum class FieldKind : uint8_t { Flag, Cluster, Text, DriveLetters, Date, UpperDate, Size };

struct Field {
  std::string_view Name;
  FieldKind Kind;
  size_t Offset;  // from the marker's count byte
  int Capacity;   // characters, for a text
};

constexpr size_t InBlock(size_t settingsOffset) { return offsetof(DefaultsBlock, Settings) + settingsOffset; }
constexpr int StartDirCapacity = sizeof(SettingsRecord::StartDir) - 1;
constexpr int DrivesCapacity = sizeof(SettingsRecord::Drives) - 1;

// Every setting of the block, in the order of the block.
constexpr Field Fields[] = {
    {"SubdirsAlso", FieldKind::Flag, InBlock(offsetof(SettingsRecord, SubdirsAlso)), 0},
    {"EveryName", FieldKind::Flag, InBlock(offsetof(SettingsRecord, EveryName)), 0},
    {"ArchiveNamesOnly", FieldKind::Flag, InBlock(offsetof(SettingsRecord, ArchiveNamesOnly)), 0},
    {"NamesOnly", FieldKind::Flag, InBlock(offsetof(SettingsRecord, NamesOnly)), 0},
    {"GlobalSearch", FieldKind::Flag, InBlock(offsetof(SettingsRecord, GlobalSearch)), 0},
    {"SkipArchives", FieldKind::Flag, InBlock(offsetof(SettingsRecord, SkipArchives)), 0},
    {"WideDisplay", FieldKind::Flag, InBlock(offsetof(SettingsRecord, WideDisplay)), 0},
    {"TotalsOnly", FieldKind::Flag, InBlock(offsetof(SettingsRecord, TotalsOnly)), 0},
    {"FullStatistics", FieldKind::Flag, InBlock(offsetof(SettingsRecord, FullStatistics)), 0},
    {"AllDirectories", FieldKind::Flag, InBlock(offsetof(SettingsRecord, AllDirectories)), 0},
    {"BeautifulView", FieldKind::Flag, InBlock(offsetof(SettingsRecord, BeautifulView)), 0},
    {"HandleExe", FieldKind::Flag, InBlock(offsetof(SettingsRecord, HandleExe)), 0},
    {"ClusterSize", FieldKind::Cluster, InBlock(offsetof(SettingsRecord, ClusterSize)), 0},
    {"StartDir", FieldKind::Text, InBlock(offsetof(SettingsRecord, StartDir)), StartDirCapacity},
    {"Drives", FieldKind::DriveLetters, InBlock(offsetof(SettingsRecord, Drives)), DrivesCapacity},
    {"DateFrom", FieldKind::Date, InBlock(offsetof(SettingsRecord, DateFrom)), 0},
    {"DateTo", FieldKind::UpperDate, InBlock(offsetof(SettingsRecord, DateTo)), 0},
    {"SizeFrom", FieldKind::Size, InBlock(offsetof(SettingsRecord, SizeFrom)), 0},
    {"SizeTo", FieldKind::Size, InBlock(offsetof(SettingsRecord, SizeTo)), 0},
};

constexpr int32_t NoUpperBound = 2147483647;

void Complain(const std::string& message) { std::fprintf(stderr, "tx-defaults: %s\n", message.c_str()); }

// ---- the bytes of the block ----

uint32_t LoadU32(const Bytes& bytes, size_t at) { return ByteView{bytes.data(), bytes.size()}.U32(at); }

void StoreU32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// The marker is the count byte 7 followed by "Config:". The tool looks for the
// seven characters and checks the count byte in front, so that its own image
// holds no complete marker and is never taken for a tx binary.
std::vector<size_t> FindBlocks(const Bytes& bytes) {
  constexpr std::string_view Letters = "Config:";
  std::vector<size_t> found;
  if (bytes.size() < sizeof(DefaultsBlock)) return found;
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  const std::string_view all(data, bytes.size());
  for (size_t at = all.find(Letters, 1); at != std::string_view::npos; at = all.find(Letters, at + 1)) {
    const size_t start = at - 1;
    if (bytes[start] == Letters.size() && start + sizeof(DefaultsBlock) <= bytes.size()) found.push_back(start);
  }
  return found;
}

// ---- dates, packed as tx packs the value of /d ----

// mmddyy: year + 1900, plus 100 while below 1980; time of day 00:00:00.
int32_t PackDate(int month, int day, int yearField) {
  int year = yearField + 1900;
  while (year < 1980) year += 100;
  DateTime date;
  date.Year = static_cast<uint16_t>(year);
  date.Month = static_cast<uint16_t>(month);
  date.Day = static_cast<uint16_t>(day);
  // The stored field is signed; tx reads its bits back as an unsigned date.
  return static_cast<int32_t>(PackTime(date));
}

int DaysInMonth(int month, int year) {
  constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : Days[month - 1];
}

// The mmddyy text of a packed bound, when it is a date that mmddyy can name.
std::optional<std::string> DateTextOf(int32_t packed) {
  if ((static_cast<uint32_t>(packed) & 0xFFFFu) != 0) return std::nullopt;
  const DateTime date = UnpackTime(packed);
  const int year = date.Year;
  const int month = date.Month;
  const int day = date.Day;
  if (year > 2079 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) return std::nullopt;
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d", month, day, year % 100);
  return std::string(text);
}

// ---- reading the values a user gives ----

std::optional<int64_t> DecimalOf(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<int32_t> DateOf(std::string_view text) {
  if (text == "0" || text == "min") return 0;
  if (text == "max" || text == "2147483647") return NoUpperBound;
  if (text.size() != 6 || !DecimalOf(text)) return std::nullopt;
  const int month = (text[0] - '0') * 10 + (text[1] - '0');
  const int day = (text[2] - '0') * 10 + (text[3] - '0');
  const int yearField = (text[4] - '0') * 10 + (text[5] - '0');
  const int year = yearField < 80 ? 2000 + yearField : 1900 + yearField;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) return std::nullopt;
  return PackDate(month, day, yearField);
}

// Texts are upper-cased as the command line of tx upper-cases its arguments;
// blanks and control characters are refused since no argument can hold them.
std::optional<std::string> TextOf(std::string_view text, int capacity) {
  if (text.size() > static_cast<size_t>(capacity)) return std::nullopt;
  std::string result;
  for (char c : text) {
    if (c <= ' ' || c > '~') return std::nullopt;
    result += UpperAscii(c);
  }
  return result;
}

std::string RuleOf(const Field& field) {
  switch (field.Kind) {
    case FieldKind::Flag: return "a flag is 0 or 1";
    case FieldKind::Cluster: return "the allocation unit is a number from 0 to 65535";
    case FieldKind::Text:
      return "a text of at most " + std::to_string(field.Capacity) +
             " characters, without blanks or control characters";
    case FieldKind::DriveLetters:
      return "the drives are 1 to " + std::to_string(field.Capacity) + " letters A to Z, such as C or CDE";
    case FieldKind::Date: return "a date is mmddyy (a real day of 1980 to 2079), 0, min or max";
    case FieldKind::UpperDate:
      return "the last date is mmddyy (a real day of 1980 to 2079) or max (0 and min would find nothing)";
    case FieldKind::Size: return "a size is a number from 0 to 2147483647, or max";
  }
  return "";
}

const Field* FieldNamed(std::string_view name) {
  for (const Field& field : Fields) {
    if (field.Name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      same = same && lower(field.Name[i]) == lower(name[i]);
    }
    if (same) return &field;
  }
  return nullptr;
}

// Puts one checked value into the block at blockAt; false when it does not fit
// the field's rule.
bool StoreValue(Bytes& bytes, size_t blockAt, const Field& field, std::string_view value) {
  const size_t at = blockAt + field.Offset;
  switch (field.Kind) {
    case FieldKind::Flag:
      if (value != "0" && value != "1") return false;
      bytes[at] = static_cast<unsigned char>(value[0] - '0');
      return true;
    case FieldKind::Cluster: {
      const auto number = DecimalOf(value);
      if (!number || *number > 65535) return false;
      bytes[at] = static_cast<unsigned char>(*number & 0xFF);
      bytes[at + 1] = static_cast<unsigned char>(*number >> 8);
      return true;
    }
    case FieldKind::Text:
    case FieldKind::DriveLetters: {
      const auto text = TextOf(value, field.Capacity);
      if (!text) return false;
      // A drive list that names no drive makes tx search nothing.
      if (field.Kind == FieldKind::DriveLetters &&
          (text->empty() || !std::all_of(text->begin(), text->end(), [](char c) { return c >= 'A' && c <= 'Z'; }))) {
        return false;
      }
      // The characters beyond the count are stored as 0, as in a fresh build.
      bytes[at] = static_cast<unsigned char>(text->size());
      for (int i = 0; i < field.Capacity; ++i) {
        const size_t index = static_cast<size_t>(i);
        bytes[at + 1 + index] = index < text->size() ? static_cast<unsigned char>((*text)[index]) : 0;
      }
      return true;
    }
    case FieldKind::Date:
    case FieldKind::UpperDate: {
      const auto packed = DateOf(value);
      // An upper bound of 0 lets no file through.
      if (!packed || (field.Kind == FieldKind::UpperDate && *packed == 0)) return false;
      StoreU32(bytes, at, static_cast<uint32_t>(*packed));
      return true;
    }
    case FieldKind::Size: {
      const auto number = value == "max" ? std::optional<int64_t>(NoUpperBound) : DecimalOf(value);
      if (!number || *number > NoUpperBound) return false;
      StoreU32(bytes, at, static_cast<uint32_t>(*number));
      return true;
    }
  }
  return false;
}

std::string ValueText(const Bytes& bytes, size_t blockAt, const Field& field) {
  const size_t at = blockAt + field.Offset;
  switch (field.Kind) {
    case FieldKind::Flag: return std::to_string(bytes[at]);
    case FieldKind::Cluster: return std::to_string(ByteView{bytes.data(), bytes.size()}.U16(at));
    case FieldKind::Text:
    case FieldKind::DriveLetters: {
      const int count = bytes[at] < field.Capacity ? bytes[at] : field.Capacity;
      return std::string(reinterpret_cast<const char*>(&bytes[at + 1]), static_cast<size_t>(count));
    }
    case FieldKind::Date:
    case FieldKind::UpperDate: {
      const auto packed = static_cast<int32_t>(LoadU32(bytes, at));
      const auto date = DateTextOf(packed);
      if (!date) return std::to_string(packed);
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(packed));
      return *date + " (packed " + hex + ")";
    }
    case FieldKind::Size: return std::to_string(static_cast<int32_t>(LoadU32(bytes, at)));
  }
  return "";
}

// ---- the binary on disk ----

std::optional<Bytes> ReadWhole(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    Complain(path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  Bytes bytes;
  unsigned char chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    Complain(path + ": read error");
    return std::nullopt;
  }
  return bytes;
}

// The one block of the binary; a binary with none or several is refused.
std::optional<size_t> SingleBlock(const Bytes& bytes, const std::string& path) {
  const auto blocks = FindBlocks(bytes);
  if (blocks.size() == 1) return blocks[0];
  if (blocks.empty()) {
    Complain(path + ": no defaults block (\"Config:\") in this file; is it a tx binary?");
  } else {
    Complain(path + ": " + std::to_string(blocks.size()) +
             " defaults blocks (\"Config:\") in this file; refusing to guess which one tx uses");
  }
  return std::nullopt;
}

bool WriteAll(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Writes the new image beside the old one and renames it over it, so that a
// failure at any point leaves the old binary whole. Owner and mode are kept.
bool ReplaceFile(const std::string& path, const Bytes& bytes) {
  struct stat old {};
  if (::stat(path.c_str(), &old) != 0) {
    Complain(path + ": " + std::strerror(errno));
    return false;
  }
  const fs::path target(path);
  std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    Complain(target.parent_path().string() + ": cannot create a temporary file: " + std::strerror(errno));
    return false;
  }
  int error = 0;
  const auto step = [&error](bool done) {
    if (!done && error == 0) error = errno != 0 ? errno : EIO;
    return done && error == 0;
  };
  errno = 0;
  step(WriteAll(fd, bytes));
  // Only root can give the file back to another owner; a user's own file
  // already has the right owner. The mode comes after the owner, which
  // would clear set-id bits.
  if (error == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    (void)::fchown(fd, old.st_uid, old.st_gid);
  }
  step(error == 0 && ::fchmod(fd, old.st_mode & 07777) == 0);
  step(error == 0 && ::fsync(fd) == 0);
  step(::close(fd) == 0);
  step(error == 0 && ::rename(temporary.c_str(), path.c_str()) == 0);
  if (error != 0) {
    Complain(path + ": cannot write the new image: " + std::strerror(error) + "; binary unchanged");
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// ---- the two commands ----

// The tx beside this program (as installed, and in the build directory), or
// else the one on PATH.
std::optional<std::string> DefaultBinary() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path beside = self.parent_path() / "tx";
    if (fs::is_regular_file(beside, error)) return beside.string();
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / "tx";
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  Complain("no tx beside tx-defaults or on PATH; name the binary: tx-defaults show BINARY");
  return std::nullopt;
}

int Show(const std::string& path) {
  const auto bytes = ReadWhole(path);
  if (!bytes) return 1;
  const auto blockAt = SingleBlock(*bytes, path);
  if (!blockAt) return 1;
  for (const Field& field : Fields) {
    std::printf("%.*s=%s\n", static_cast<int>(field.Name.size()), field.Name.data(),
                ValueText(*bytes, *blockAt, field).c_str());
  }
  return 0;
}

int Set(const std::string& given, int count, char** assignments) {
  std::error_code error;
  // Through a symbolic link the file it names is changed, not the link.
  const std::string path = fs::canonical(given, error).string();
  if (error) {
    Complain(given + ": " + error.message());
    return 1;
  }
  auto bytes = ReadWhole(path);
  if (!bytes) return 1;
  const auto blockAt = SingleBlock(*bytes, path);
  if (!blockAt) return 1;
  if (::access(path.c_str(), W_OK) != 0) {
    Complain(path + ": not writable: " + std::strerror(errno) + "; nothing written");
    return 1;
  }
  bool allGood = true;
  std::vector<const Field*> seen;
  for (int i = 0; i < count; ++i) {
    const std::string_view assignment = assignments[i];
    const size_t equals = assignment.find('=');
    const Field* field = equals == std::string_view::npos ? nullptr : FieldNamed(assignment.substr(0, equals));
    if (field == nullptr) {
      Complain("unknown field in '" + std::string(assignment) +
               "' (FIELD=VALUE, fields as 'tx-defaults show' lists them)");
      allGood = false;
      continue;
    }
    bool twice = false;
    for (const Field* earlier : seen) twice = twice || earlier == field;
    seen.push_back(field);
    if (twice) {
      Complain(std::string(field->Name) + " given twice");
      allGood = false;
    } else if (!StoreValue(*bytes, *blockAt, *field, assignment.substr(equals + 1))) {
      Complain("'" + std::string(assignment) + "': " + RuleOf(*field));
      allGood = false;
    }
  }
  if (!allGood) {
    Complain("nothing written");
    return 1;
  }
  return ReplaceFile(path, *bytes) ? 0 : 1;
}

void Usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: tx-defaults show [BINARY]\n"
               "       tx-defaults set BINARY FIELD=VALUE...\n"
               "Shows or changes the defaults stored in a tx binary (see tx-defaults(1)).\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "--help" || command == "-h" || command == "help") {
    Usage(stdout);
    return 0;
  }
  if (command == "show" && argc <= 3) {
    const auto binary = argc == 3 ? std::optional<std::string>(argv[2]) : DefaultBinary();
    return binary ? Show(*binary) : 1;
  }
  if (command == "set" && argc >= 4) return Set(argv[2], argc - 3, argv + 3);
  Usage(stderr);
  return 2;
}
