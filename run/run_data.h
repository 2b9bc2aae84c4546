#pragma once
// The global run data every part of the program reads directly: the
// settings with their stored defaults, the mask list, the enumeration
// pattern, the run flags and the run-wide totals.

#include <cstddef>
#include <cstdint>

#include "run/text.h"

// What the command line can change for one run. The stored defaults of
// these fields are part of the DefaultsBlock below.
struct SettingsRecord {
  uint8_t SubdirsAlso;
  uint8_t EveryName;
  uint8_t ArchiveNamesOnly;
  uint8_t NamesOnly;
  uint8_t GlobalSearch;
  uint8_t SkipArchives;
  uint8_t WideDisplay;
  uint8_t TotalsOnly;
  uint8_t FullStatistics;
  uint8_t AllDirectories;
  uint8_t BeautifulView;
  uint8_t HandleExe;
  uint16_t ClusterSize;
  Text<64> StartDir;
  uint8_t pad1;
  Text<26> Drives;
  uint8_t pad2;
  int32_t DateFrom;
  int32_t DateTo;
  int32_t SizeFrom;
  int32_t SizeTo;
};

// The 188 bytes stored in the program image, marked by "Config:". Changing
// them in the built binary changes the defaults of every later run.
struct DefaultsBlock {
  Text<7> ConfigMarker;
  SettingsRecord Settings;
  uint8_t Depth;
  uint8_t pad3;
  Text<3> MonthNames[13];
  char FlagMarks[2];
};

static_assert(sizeof(DefaultsBlock) == 188);
static_assert(offsetof(DefaultsBlock, Settings) == 8);
static_assert(offsetof(DefaultsBlock, Settings) + offsetof(SettingsRecord, HandleExe) == 19);
static_assert(offsetof(DefaultsBlock, Settings) + offsetof(SettingsRecord, ClusterSize) == 20);
static_assert(offsetof(DefaultsBlock, Settings) + offsetof(SettingsRecord, StartDir) == 22);
static_assert(offsetof(DefaultsBlock, Settings) + offsetof(SettingsRecord, Drives) == 88);
static_assert(offsetof(DefaultsBlock, Settings) + offsetof(SettingsRecord, DateFrom) == 116);
static_assert(offsetof(DefaultsBlock, Settings) + offsetof(SettingsRecord, DateTo) == 120);
static_assert(offsetof(DefaultsBlock, Settings) + offsetof(SettingsRecord, SizeFrom) == 124);
static_assert(offsetof(DefaultsBlock, Settings) + offsetof(SettingsRecord, SizeTo) == 128);
static_assert(offsetof(DefaultsBlock, Depth) == 132);
static_assert(offsetof(DefaultsBlock, MonthNames) == 134);
static_assert(offsetof(DefaultsBlock, FlagMarks) == 186);

// The block as stored in the image. It is writable data, so the compiler
// cannot fold its values into the code, and a patched binary is read as is.
extern DefaultsBlock StoredDefaults;

// A block patched by hand may hold a text count above its room; such a text
// is taken as its room, so nothing is ever read past a field.
void ClampStoredTexts();

inline SettingsRecord& Settings = StoredDefaults.Settings;
inline uint8_t& Depth = StoredDefaults.Depth;
inline Text<3> (&MonthNames)[13] = StoredDefaults.MonthNames;
inline char (&FlagMarks)[2] = StoredDefaults.FlagMarks;

constexpr int MaxMasks = 20;
inline Text<128> MaskList[MaxMasks + 1];  // entries 1 to MaskCount
inline uint8_t MaskCount = 0;
inline Text<255> ArchiveMask;
inline bool Redirected = false;
// tx --json: the results as JSON Lines for programs.
inline bool JsonLines = false;
inline bool ClusterFromFirstDrive = false;
inline Text<255> CurrentDir;
inline Text<255> StartupDir;
inline Text<10> ArcType;

// Run-wide totals. Counts are 32-bit and byte sums 64-bit: a Linux tree
// easily holds more than 65,535 matches and more than 2 GiB of them.
struct RunTotalsRecord {
  int32_t FilesFound;
  uint32_t DiskFiles;
  int64_t DiskBytes;
  int64_t DiskAlloc;
  uint32_t ArchivedFiles;
  int64_t ArchivedBytes;
  int64_t ArchivedAlloc;
  uint32_t ArchivesFound;
  uint32_t ArchivesRead;
};
inline RunTotalsRecord RunTotals{};

// The date and size bounds as the walk compares them: a packed time as an
// unsigned 32-bit value (dates up to 2107 keep their order) and a size in
// 64 bits, so both are wider than the stored fields of Settings. -1 is a
// bound that holds no date or number: it admits everything as a lower bound
// and nothing as an upper one. Taken from Settings when the command line is
// read (BoundsOfSettings), then set by /d and /i.
struct BoundsRecord {
  int64_t DateFrom;
  int64_t DateTo;
  int64_t SizeFrom;
  int64_t SizeTo;
};
constexpr int64_t LatestPackedTime = 0xFFFFFFFF;
inline BoundsRecord Bounds{0, LatestPackedTime, 0, INT64_MAX};
