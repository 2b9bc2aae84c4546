// The walk of archives inside archives (TROVEX_NESTED=enter) over one file
// of arbitrary content: the input searched as each kind whose entries may
// be containers, every container in it searched in turn, in place or
// unpacked in memory, down to the depth bound, in a different listing form
// for each kind. The channels write on standard output and standard error,
// which run.sh closes (-close_fd_mask=3).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_kinds.h"
#include "archive/archive_scanner.h"
#include "fuzz_support.h"
#include "list/listing.h"
#include "platform/console.h"
#include "platform/process.h"
#include "run/run_data.h"
#include "select/mask.h"

namespace {

// The first extension of every row (a volume's number as 01), and programs.
std::vector<std::string> OuterTypes() {
  std::vector<std::string> types;
  for (const ArchiveKind* kind : ArchiveKinds()) {
    std::string type(kind->Extensions[0]);
    if (type.empty()) continue;
    if (const size_t number = type.find('#'); number != std::string::npos) type.replace(number, 2, "01");
    types.push_back(type);
  }
  types.emplace_back(SelfExtractorExtension);
  return types;
}

DefaultsBlock pristine;

// Table, wide, bare names, archive names only, JSON: the chain of
// containers reaches every layout.
void ChooseForm(size_t k) {
  StoredDefaults = pristine;
  Settings.FullStatistics = 1;
  Settings.ClusterSize = 512;
  Settings.HandleExe = 1;
  Settings.WideDisplay = k % 5 == 1;
  Settings.NamesOnly = k % 5 == 2;
  Settings.ArchiveNamesOnly = k % 5 == 3;
  JsonLines = k % 5 == 4;
  Redirected = k % 2 == 1;
  MaskList[1].assign("*");
  MaskCount = 1;
  CompileMaskList();
  ChooseListing();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TROVEX_NESTED", "enter", 1);
  pristine = StoredDefaults;
  BindResultToStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallExitAction(AbortAtStop);
  WriteDriveFile("NESTED.DAT", data, size);
  static const std::vector<std::string> types = OuterTypes();
  for (size_t k = 0; k < types.size(); ++k) {
    ChooseForm(k);
    ArcType.assign(types[k]);
    ScanArchive("C:\\NESTED.DAT", static_cast<int32_t>(size));
  }
  FlushChannels();
  return 0;
}
