/*
 * Defines the one block that the header's references Settings, Depth, MonthNames and FlagMarks
 * point into, so a change made through them lands in this same memory. The clamping works on it in
 * place and belongs before the first use of its texts, because view() takes the count as it
 * stands.
 */
#include "run/run_data.h"

// Offsets count from the marker's count byte; characters beyond a text's
// count and the pad bytes are stored as 0.
[[gnu::used]] DefaultsBlock StoredDefaults = {
    .ConfigMarker = Text<7>("Config:"),
    .Settings =
        {
            .SubdirsAlso = 1,
            .EveryName = 0,
            .ArchiveNamesOnly = 0,
            .NamesOnly = 0,
            .GlobalSearch = 1,
            .SkipArchives = 0,
            .WideDisplay = 0,
            .TotalsOnly = 0,
            .FullStatistics = 0,
            .AllDirectories = 1,
            .BeautifulView = 1,
            .HandleExe = 1,
            .ClusterSize = 0,
            .StartDir = Text<64>("\\"),
            .pad1 = 0,
            .Drives = Text<26>("CDE"),
            .pad2 = 0,
            .DateFrom = 0,
            .DateTo = 0x7FFFFFFF,
            .SizeFrom = 0,
            .SizeTo = 0x7FFFFFFF,
        },
    .Depth = 0,
    .pad3 = 0,
    .MonthNames = {Text<3>("???"), Text<3>("Jan"), Text<3>("Feb"), Text<3>("Mar"), Text<3>("Apr"), Text<3>("May"),
                   Text<3>("Jun"), Text<3>("Jul"), Text<3>("Aug"), Text<3>("Sep"), Text<3>("Oct"), Text<3>("Nov"),
                   Text<3>("Dec")},
    .FlagMarks = {'-', '+'},
};

namespace {
template <int N>
void Clamp(Text<N>& text) {
  // A month name with a count of 200 gets 3; a count within the room, 0 included, stays.
  if (text.count > N) text.count = N;
}
}  // namespace

void ClampStoredTexts() {
  Clamp(StoredDefaults.Settings.StartDir);
  Clamp(StoredDefaults.Settings.Drives);
  // Taken by reference, since clamping a copy would leave the stored name unchanged.
  for (Text<3>& month : StoredDefaults.MonthNames) Clamp(month);
}
