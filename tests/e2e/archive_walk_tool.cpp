// How the walk through each archive ends, for the damaged-archive tests:
// for every DOS path on the command line, ScanArchive with the ArcType of
// its extension (the listing goes to the console, that is standard error
// without a terminal), then one line on standard output: END, DAMAGED,
// ENOUGH or UNREAD. The drive table comes from TROVEX_DRIVES, as for tx.

#include <cstdio>
#include <string_view>

#include "archive/archive_scanner.h"
#include "list/listing.h"
#include "run/run_data.h"
#include "select/mask.h"

namespace {

const char* EndName(WalkEnd end) {
  switch (end) {
    case WalkEnd::End: return "END";
    case WalkEnd::Damaged: return "DAMAGED";
    case WalkEnd::Enough: return "ENOUGH";
    case WalkEnd::Unread: return "UNREAD";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  MaskList[1].assign("*");
  MaskCount = 1;
  CompileMaskList();
  ChooseListing();
  for (int i = 1; i < argc; ++i) {
    const std::string_view path(argv[i]);
    const size_t dot = path.rfind('.');
    ArcType.assign(dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1, 3));
    const WalkEnd end = ScanArchive(path, 0);
    std::printf("%s\n", EndName(end));
  }
  return 0;
}
