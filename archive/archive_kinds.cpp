// The table of archive kinds and the choice of a row by extension.
//
// To add a kind: write its reader (archive/NAME_reader.cpp: a first-entry
// finder, a header reader and, where the kind has an end mark or ends with
// its bytes, the test of a short read; declared in archive_kinds.h), give
// it a row below with its extensions (volume numbers as '#', one digit
// each), when the DOS program did not read it BeyondDosSet, and where the
// kind records its headers' places elsewhere, how a walk goes on past a
// damaged header; the walk
// and the scanner then both know it. Rows are tested in their order, the
// first that fits is taken. Then a fuzz target (fuzz/CMakeLists.txt), a
// fixture generator or archiver for the end-to-end and damaged-archive
// tests, and the kind in the README and manual.

#include "archive/archive_kinds.h"

#include <array>

#include "platform/process.h"
#include "run/ascii.h"

namespace {

constexpr ArchiveKind Kinds[] = {
    {{"SIT"}, false, SitFirstEntry, ReadSitHeader, nullptr, nullptr},  // ends at its stated length
    {{"ZOO"}, false, ZooFirstEntry, ReadZooHeader, nullptr, nullptr},  // its end is a whole closing entry
    {{"TPZ"}, false, TpzFirstEntry, ReadTpzHeader, TpzShortReadEnds, nullptr},
    {{"LZH"}, false, LzhFirstEntry, ReadLzhHeader, LzhShortReadEnds, nullptr},
    {{"ARJ", "A##"}, false, ArjFirstEntry, ReadArjHeader, ArjShortReadEnds, nullptr},
    {{"ZIP"}, false, ZipFirstEntry, ReadZipHeader, ZipShortReadEnds, ZipResumeAfterDamage},
    {{"ARC", "PAK"}, false, ArcFirstEntry, ReadArcHeader, ArcShortReadEnds, nullptr},
    {{"LHA"}, true, LzhFirstEntry, ReadLzhHeader, LzhShortReadEnds, nullptr},
    {{"RAR", "R##"}, true, RarFirstEntry, ReadRarHeader, RarShortReadEnds, nullptr},
    {{"ACE", "C##"}, true, AceFirstEntry, ReadAceHeader, AceShortReadEnds, nullptr},
};

// Whether the extension fits the pattern: all of it (the walk's test) or,
// with toFirstDigit, up to the pattern's first digit, the rest not read
// (the scanner's, handed only what the walk admitted).
bool Fits(std::string_view pattern, std::string_view extension, bool toFirstDigit) {
  if (!toFirstDigit && extension.size() != pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (i >= extension.size()) return false;
    if (pattern[i] != '#') {
      if (extension[i] != pattern[i]) return false;
    } else {
      if (!IsDigit(extension[i])) return false;
      if (toFirstDigit) return true;
    }
  }
  return extension.size() == pattern.size();
}

// The walk asks for every file it meets, so the patterns are looked up by
// the extension's first character: for each, the patterns that can begin
// with it, in the order of the rows.
struct PatternPlace {
  std::string_view Pattern;
  const ArchiveKind* Kind = nullptr;
};
constexpr int MostPatternsPerLead = 6;
struct LeadPatterns {
  int Count = 0;
  PatternPlace Places[MostPatternsPerLead] = {};
};

constexpr std::array<LeadPatterns, 256> PatternsByLead = [] {
  std::array<LeadPatterns, 256> byLead{};
  const auto add = [&byLead](char lead, const std::string_view& pattern, const ArchiveKind& kind) {
    LeadPatterns& patterns = byLead[static_cast<uint8_t>(lead)];
    if (patterns.Count == MostPatternsPerLead) throw "more patterns begin with one character than a lead holds";
    patterns.Places[patterns.Count++] = {pattern, &kind};
  };
  for (const ArchiveKind& kind : Kinds) {
    for (const std::string_view& pattern : kind.Extensions) {
      if (pattern.empty()) continue;
      if (pattern[0] != '#') add(pattern[0], pattern, kind);
      for (char digit = '0'; pattern[0] == '#' && digit <= '9'; ++digit) add(digit, pattern, kind);
    }
  }
  return byLead;
}();

inline const ArchiveKind* RowFor(std::string_view extension, bool toFirstDigit) {
  if (extension.empty()) return nullptr;
  const LeadPatterns& patterns = PatternsByLead[static_cast<uint8_t>(extension[0])];
  for (int k = 0; k < patterns.Count; ++k) {
    const PatternPlace& place = patterns.Places[k];
    if (Fits(place.Pattern, extension, toFirstDigit) && !(place.Kind->BeyondDosSet && DosKindsOnly())) {
      return place.Kind;
    }
  }
  return nullptr;
}

}  // namespace

bool NamesArchiveKind(std::string_view extension) { return RowFor(extension, false) != nullptr; }

const ArchiveKind* KindForArcType(std::string_view arcType) { return RowFor(arcType, true); }
