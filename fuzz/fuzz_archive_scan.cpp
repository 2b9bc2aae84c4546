// The whole archive walk of one file of arbitrary content, as every kind:
// ScanArchive for each ArcType (and a numbered ARJ volume), with the results
// listed in a different form for each kind so that every listing path runs.
// The channels write on standard output and standard error, which run.sh
// closes (-close_fd_mask=3).

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "run/run_data.h"
#include "select/mask.h"
#include "archive/archive_scanner.h"
#include "list/listing.h"
#include "fuzz_support.h"
#include "platform/console.h"

namespace {

constexpr std::string_view ArcTypes[] = {"ZIP", "ARJ", "A01", "LZH", "ARC", "PAK", "ZOO", "SIT", "TPZ", "EXE", "RAR", "ACE"};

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
  for (size_t k = 0; k < std::size(ArcTypes); ++k) {
    ChooseForm(k);
    ArcType.assign(ArcTypes[k]);
    ScanArchive("C:\\ARCHIVE.DAT", static_cast<int32_t>(size));
  }
  FlushChannels();
  return 0;
}
