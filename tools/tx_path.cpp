// tx-path: turns the DOS paths tx shows into the host paths of the files and
// directories they name, and back, through the host layer of tx itself: the
// same TROVEX_DRIVES, the same aliases, the same current directories.
//
//   tx-path [--reverse] [--] PATH...   each path, one line each
//   tx-path [--reverse]                a filter of standard input
//
// As a filter, every line that is a whole DOS path (a drive letter, a colon,
// a backslash, and nothing a DOS path cannot hold) is replaced by its host
// path; with --reverse every line that is an absolute host path by its DOS
// path. Every other line passes through unchanged, so the archive groups of
// tx /n keep their entry names under the archive's host path. Lines end in
// LF; a CR before it is dropped.
//
// A path that names nothing, or what lies inside a disk image or an archive,
// gets one line on standard error; the run goes on (in the filter the line
// passes unchanged) and ends with exit code 1. For what lies inside an
// archive that line names the host file of the outermost container (the
// archive, or the disk image that holds it) and the chain inside it. With
// TROVEX_CATALOG the drives and names are the catalog's, and a path whose
// recorded host file (or image) is not there now is such a path too: its
// line says where it was.
// Exit codes: 0 every path named something, 1 one did not, 2 wrong usage,
// input that could not be read or output that could not be written.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "archive/nested_containers.h"
#include "platform/catalog.h"
#include "platform/host_identity.h"
#include "platform/host_path_of.h"
#include "run/run_data.h"

#ifndef TROVEX_VERSION
#error "TROVEX_VERSION, the project's version, is defined by the build"
#endif

namespace {

constexpr std::string_view Usage =
    "Usage: tx-path [--reverse] [PATH...]\n"
    "Turns the DOS paths tx shows into host paths (with --reverse, host paths into\n"
    "DOS paths), through TROVEX_DRIVES as tx reads it. Without a PATH, a filter:\n"
    "every line of standard input that is a whole path is turned, every other\n"
    "line passes through unchanged.\n";

bool reverse = false;
bool missed = false;
bool fromCatalog = false;  // the drives are a catalog's (TROVEX_CATALOG)

void Put(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// Characters a DOS path never holds: blanks, controls, and those DOS
// refuses in a name (the table lines of tx hold blanks, so they are no path).
bool IsDosPathChar(unsigned char c) {
  return c > ' ' && std::string_view("\"*+,/:;<=>?[]|").find(static_cast<char>(c)) == std::string_view::npos;
}

bool IsWholeDosPath(std::string_view line) {
  if (line.size() < 3 || line[1] != ':' || line[2] != '\\') return false;
  const char letter = line[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
  for (size_t k = 3; k < line.size(); ++k)
    if (!IsDosPathChar(static_cast<unsigned char>(line[k]))) return false;
  return true;
}

bool IsWholeHostPath(std::string_view line) { return !line.empty() && line.front() == '/'; }

// Where a DOS path that goes on past a container of the drives (an archive,
// or a disk image's file that is one) leads: the host file of the outermost
// container, then the chain inside it, outermost first, " > " between the
// containers. The path is split as tx writes it: after each name whose
// extension is that of a container tx searches inside. Nothing is opened,
// so an entry is not looked up; false where no container lies on the way.
bool NamedInsideContainer(std::string_view path) {
  const std::optional<size_t> end = FileOnTheWay(path);
  if (!end || ContainerType(path.substr(0, *end)).empty()) return false;
  const HostPlace place = HostPlaceOf(path.substr(0, *end));
  if (!place.File) return false;
  Put(stderr, place.Inside.empty() ? ": inside the archive " : ": inside the disk image ");
  Put(stderr, *place.File);
  Put(stderr, " as ");
  if (!place.Inside.empty()) {
    Put(stderr, place.Inside);
    Put(stderr, " > ");
  }
  const std::string_view rest = path.substr(*end + 1);
  size_t link = 0;  // where the link being read begins
  for (size_t at = rest.find('\\'); at != std::string_view::npos; at = rest.find('\\', at + 1)) {
    if (ContainerType(rest.substr(link, at - link)).empty()) continue;
    Put(stderr, rest.substr(link, at - link));
    Put(stderr, " > ");
    link = at + 1;
  }
  Put(stderr, rest.substr(link));
  Put(stderr, ", no host path of its own\n");
  return true;
}

// One line on standard error for a path without an answer; a DOS path that
// names something inside a disk image names the image, one inside an
// archive the chain of containers.
void NamesNothing(std::string_view path) {
  Put(stderr, "tx-path: ");
  Put(stderr, path);
  missed = true;
  if (!reverse && NamedInsideContainer(path)) return;
  const std::optional<std::string> image = reverse ? std::nullopt : ImageHolding(path);
  if (image) {
    Put(stderr, ": inside the disk image ");
    Put(stderr, *image);
    Put(stderr, fromCatalog && !HostPathThere(*image) ? ", which is not there now\n" : ", no host path of its own\n");
  } else {
    Put(stderr, reverse ? ": no file or directory that tx lists\n" : ": no such file or directory\n");
  }
}

// A path a catalog recorded whose host file is not there now (the disc is
// on the shelf, the file was moved): where it was.
void NotThereNow(std::string_view path, std::string_view hostPath) {
  Put(stderr, "tx-path: ");
  Put(stderr, path);
  Put(stderr, ": recorded at ");
  Put(stderr, hostPath);
  Put(stderr, ", not there now\n");
  missed = true;
}

// The turned path; none, said on standard error, when there is none.
std::optional<std::string> Turned(std::string_view path) {
  std::optional<std::string> turned = reverse ? DosPathOf(path) : HostPathOf(path);
  if (!turned) {
    NamesNothing(path);
  } else if (fromCatalog && !reverse && !HostPathThere(*turned)) {
    NotThereNow(path, *turned);
    turned.reset();
  }
  return turned;
}

void TurnArgument(std::string_view path) {
  const std::optional<std::string> turned = Turned(path);
  if (!turned) return;
  Put(stdout, *turned);
  Put(stdout, "\n");
}

void TurnLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::optional<std::string> turned;
  if (reverse ? IsWholeHostPath(line) : IsWholeDosPath(line)) turned = Turned(line);
  Put(stdout, turned ? std::string_view(*turned) : line);
  Put(stdout, "\n");
}

// False when standard input could not be read to its end: what was read
// is turned, and the run says the rest is missing.
bool Filter() {
  std::string line;
  char block[64 * 1024];
  for (size_t got; (got = std::fread(block, 1, sizeof block, stdin)) > 0;) {
    std::string_view bytes(block, got);
    for (size_t end; (end = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(end + 1)) {
      line.append(bytes.substr(0, end));
      TurnLine(line);
      line.clear();
    }
    line.append(bytes);
  }
  if (!line.empty()) TurnLine(line);  // a last line without its end gets one
  return std::ferror(stdin) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A program in a path tx writes was searched as an archive (tx /x).
  Settings.HandleExe = 1;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string_view option(argv[first]);
    if (option == "--") {
      ++first;
      break;
    }
    if (option.size() < 2 || option.front() != '-') break;
    if (option == "--reverse" || option == "-r") {
      reverse = true;
    } else if (option == "--help") {
      Put(stdout, Usage);
      return 0;
    } else if (option == "--version") {
      Put(stdout, "tx-path (Trovex) " TROVEX_VERSION "\n");
      return 0;
    } else {
      Put(stderr, "tx-path: unknown option ");
      Put(stderr, option);
      Put(stderr, "\n");
      Put(stderr, Usage);
      return 2;
    }
  }
  fromCatalog = !AnsweringFromCatalogs().empty();
  bool inputRead = true;
  if (first == argc) {
    inputRead = Filter();
  } else {
    for (int k = first; k < argc; ++k) TurnArgument(argv[k]);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    Put(stderr, "tx-path: cannot write the output\n");
    return 2;
  }
  if (!inputRead) {
    Put(stderr, "tx-path: cannot read the input\n");
    return 2;
  }
  return missed ? 1 : 0;
}
