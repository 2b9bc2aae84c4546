// The table of archive kinds and the choice of a row by extension.
//
// To add a kind: write its reader (archive/NAME_reader.cpp: a first-entry
// finder, a header reader and, where the kind has an end mark or ends with
// its bytes, the test of a short read; where the kind records its headers'
// places elsewhere, how a walk goes on past a damaged header), and at the
// end of that file its row: its extensions (volume numbers as '#', one digit
// each, '?' any character, a pattern that begins with it ending in a named
// one), BeyondDosSet when the DOS program did not read it, and its
// functions. Name the row in the list below, where the rows are tested in
// their order and the first that fits is taken; the walk, the scanner and
// the header fuzz target then all know it. What the kind keeps from header
// to header goes in a slot of its own in ArchiveWalk::KindState, declared
// in a header of its kind (archive/zip_walk.h). Then a fixture generator
// or archiver for the end-to-end and damaged-archive tests, and the kind in
// the README and manual.

#include "archive/archive_kinds.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "platform/process.h"
#include "run/ascii.h"

// The rows, each defined at the end of its reader.
extern const ArchiveKind SitKind;
extern const ArchiveKind ZooKind;
extern const ArchiveKind TpzKind;
extern const ArchiveKind LzhKind;
extern const ArchiveKind ArjKind;
extern const ArchiveKind ZipKind;
extern const ArchiveKind ArcKind;
extern const ArchiveKind LhaKind;
extern const ArchiveKind RarKind;
extern const ArchiveKind AceKind;
extern const ArchiveKind CabKind;
extern const ArchiveKind CompressedKind;
extern const ArchiveKind SevenZipKind;
extern const ArchiveKind TarKind;
extern const ArchiveKind GzipKind;
extern const ArchiveKind DotZKind;
extern const ArchiveKind Bzip2XzKind;

namespace {

// clang-format off: one row a line, in the order they are tested
constexpr const ArchiveKind* Kinds[] = {
    &SitKind, &ZooKind, &TpzKind,        &LzhKind,      &ArjKind, &ZipKind,  &ArcKind,  &LhaKind,     &RarKind,
    &AceKind, &CabKind, &CompressedKind, &SevenZipKind, &TarKind, &GzipKind, &DotZKind, &Bzip2XzKind,
};
// clang-format on

// Whether the extension fits the pattern: all of it (the walk's test) or,
// with toFirstDigit, up to the pattern's first digit, the rest not read
// (the scanner's, handed only what the walk admitted).
bool Fits(std::string_view pattern, std::string_view extension, bool toFirstDigit) {
  if (!toFirstDigit && extension.size() != pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (i >= extension.size()) return false;
    if (pattern[i] == '?') continue;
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
// with it, in the order of the rows. A pattern that begins with '?' (any
// character) is looked up by its last character instead, which it must
// name, and tested after those of the first: a plain file pays one look
// more for all of them.
struct PatternPlace {
  std::string_view Pattern;
  const ArchiveKind* Kind = nullptr;
};
constexpr int MostPatternsPerLead = 6;
struct LeadPatterns {
  int Count = 0;
  PatternPlace Places[MostPatternsPerLead] = {};
};
struct PatternIndex {
  std::array<LeadPatterns, 256> ByLead{};
  std::array<LeadPatterns, 256> AnyLeadByLast{};
};

// Built at the start from the rows, which are constants of their readers.
const PatternIndex Patterns = [] {
  PatternIndex index;
  const auto add = [](std::array<LeadPatterns, 256>& table, char key, const std::string_view& pattern,
                      const ArchiveKind& kind) {
    LeadPatterns& patterns = table[static_cast<uint8_t>(key)];
    // More patterns begin with one character than a lead holds, or a
    // pattern of any lead ends in no named character: a row the tests of
    // the table meet at once.
    if (patterns.Count == MostPatternsPerLead) std::abort();
    patterns.Places[patterns.Count++] = {pattern, &kind};
  };
  for (const ArchiveKind* kind : Kinds) {
    for (const std::string_view& pattern : kind->Extensions) {
      if (pattern.empty()) continue;
      if (pattern[0] == '?') {
        if (pattern.back() == '?' || pattern.back() == '#') std::abort();
        add(index.AnyLeadByLast, pattern.back(), pattern, *kind);
        continue;
      }
      if (pattern[0] != '#') add(index.ByLead, pattern[0], pattern, *kind);
      for (char digit = '0'; pattern[0] == '#' && digit <= '9'; ++digit) add(index.ByLead, digit, pattern, *kind);
    }
  }
  return index;
}();

inline const ArchiveKind* FirstFitting(const LeadPatterns& patterns, std::string_view extension, bool toFirstDigit) {
  for (int k = 0; k < patterns.Count; ++k) {
    const PatternPlace& place = patterns.Places[k];
    if (Fits(place.Pattern, extension, toFirstDigit) && !(place.Kind->BeyondDosSet && DosKindsOnly())) {
      return place.Kind;
    }
  }
  return nullptr;
}

inline const ArchiveKind* RowFor(std::string_view extension, bool toFirstDigit) {
  if (extension.empty()) return nullptr;
  if (const ArchiveKind* kind =
          FirstFitting(Patterns.ByLead[static_cast<uint8_t>(extension[0])], extension, toFirstDigit)) {
    return kind;
  }
  return FirstFitting(Patterns.AnyLeadByLast[static_cast<uint8_t>(extension.back())], extension, toFirstDigit);
}

}  // namespace

// The walk asks for every file it meets, and most files have one of a few
// extensions: the answers for extensions of up to three characters are
// kept, per thread (the read-ahead helpers ask too), in a small table by
// the extension's bytes. The answer of an extension never changes in a run.
struct KnownExtension {
  uint32_t Key = 0;  // the length above the bytes; 0 for a free place
  bool Names = false;
};
constexpr int KnownExtensionBits = 8;

bool NamesArchiveKind(std::string_view extension) {
  if (extension.empty() || extension.size() > 3) return RowFor(extension, false) != nullptr;
  uint32_t key = static_cast<uint32_t>(extension.size()) << 24;
  for (size_t i = 0; i < extension.size(); ++i) key |= uint32_t{static_cast<uint8_t>(extension[i])} << (8 * i);
  thread_local std::array<KnownExtension, size_t{1} << KnownExtensionBits> known{};
  KnownExtension& place = known[(key * 2654435761u) >> (32 - KnownExtensionBits)];
  if (place.Key != key) place = {key, RowFor(extension, false) != nullptr};
  return place.Names;
}

// The row the whole extension fits first: a compressed volume ("R0_")
// fits a row of any lead, not the volumes' by its first digit.
const ArchiveKind* KindForArcType(std::string_view arcType) {
  if (const ArchiveKind* kind = RowFor(arcType, false)) return kind;
  return RowFor(arcType, true);
}

std::span<const ArchiveKind* const> ArchiveKinds() { return Kinds; }
