// The whole archive walk of one file of arbitrary content, as every kind:
// ScanArchive for each extension of each row of the table of kinds (a
// numbered volume as its first), and as a program, with the results
// listed in a different form for each kind so that every listing path runs.
// The channels write on standard output and standard error, which run.sh
// closes (-close_fd_mask=3).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_data.h"
#include "select/mask.h"
#include "archive/archive_kinds.h"
#include "archive/archive_scanner.h"
#include "list/listing.h"
#include "fuzz_support.h"
#include "platform/console.h"

namespace {

// Every extension of the rows, a volume number's digits as 0 then 1 ("A01"),
// and the self-extractors' own.
std::vector<std::string> ArcTypes() {
  std::vector<std::string> arcTypes;
  for (const ArchiveKind* kind : ArchiveKinds()) {
    for (const std::string_view pattern : kind->Extensions) {
      if (pattern.empty()) continue;
      std::string arcType(pattern);
      const size_t number = arcType.find('#');
      if (number != std::string::npos) arcType.replace(number, 2, "01");
      arcTypes.push_back(arcType);
    }
  }
  arcTypes.emplace_back(SelfExtractorExtension);
  return arcTypes;
}

DefaultsBlock pristine;

// The listing form for the k-th kind: table, totals, wide, bare names, names only.
void ChooseForm(size_t k) {
  StoredDefaults = pristine;
  Settings.FullStatistics = 1;
  Settings.ClusterSize = 512;
  Settings.WideDisplay = k % 5 == 2;
  Settings.NamesOnly = k % 5 == 3;
  Settings.ArchiveNamesOnly = k % 5 == 4;
  Settings.TotalsOnly = k % 7 == 6;
  Redirected = k % 2 == 1;
  MaskList[1].assign("*");
  MaskCount = 1;
  CompileMaskList();
  ChooseListing();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pristine = StoredDefaults;
  BindResultToStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallExitAction(AbortAtStop);
  WriteDriveFile("ARCHIVE.DAT", data, size);
  static const std::vector<std::string> arcTypes = ArcTypes();
  for (size_t k = 0; k < arcTypes.size(); ++k) {
    ChooseForm(k);
    ArcType.assign(arcTypes[k]);
    ScanArchive("C:\\ARCHIVE.DAT", static_cast<int32_t>(size));
  }
  FlushChannels();
  return 0;
}
