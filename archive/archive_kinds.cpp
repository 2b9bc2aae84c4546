// The table of archive kinds and the choice of a row by extension.
//
// To add a kind: write its reader (archive/NAME_reader.cpp: a first-entry
// finder, a header reader and, where the kind has an end mark or ends with
// its bytes, the test of a short read; declared in archive_kinds.h), give
// it a row below with its extensions (volume numbers as '#', one digit
// each) and, when the DOS program did not read it, BeyondDosSet; the walk
// and the scanner then both know it. Rows are tested in their order, the
// first that fits is taken. Then a fuzz target (fuzz/CMakeLists.txt), a
// fixture generator or archiver for the end-to-end and damaged-archive
// tests, and the kind in the README and manual.

#include "archive/archive_kinds.h"

#include "platform/process.h"
#include "run/ascii.h"

namespace {

constexpr ArchiveKind Kinds[] = {
    {{"SIT"}, false, SitFirstEntry, ReadSitHeader, nullptr},  // ends at its stated length
    {{"ZOO"}, false, ZooFirstEntry, ReadZooHeader, nullptr},  // its end is a whole closing entry
    {{"TPZ"}, false, TpzFirstEntry, ReadTpzHeader, TpzShortReadEnds},
    {{"LZH"}, false, LzhFirstEntry, ReadLzhHeader, LzhShortReadEnds},
    {{"ARJ", "A##"}, false, ArjFirstEntry, ReadArjHeader, ArjShortReadEnds},
    {{"ZIP"}, false, ZipFirstEntry, ReadZipHeader, ZipShortReadEnds},
    {{"ARC", "PAK"}, false, ArcFirstEntry, ReadArcHeader, ArcShortReadEnds},
    {{"LHA"}, true, LzhFirstEntry, ReadLzhHeader, LzhShortReadEnds},
    {{"RAR", "R##"}, true, RarFirstEntry, ReadRarHeader, RarShortReadEnds},
    {{"ACE", "C##"}, true, AceFirstEntry, ReadAceHeader, AceShortReadEnds},
};

// How much of an extension a test reads: the walk all of it; the scanner,
// handed only what the walk admitted, up to a pattern's first digit.
enum class Reach { Whole, ToFirstDigit };

bool Fits(std::string_view pattern, std::string_view extension, Reach reach) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (i >= extension.size()) return false;
    if (pattern[i] != '#') {
      if (extension[i] != pattern[i]) return false;
    } else {
      if (!IsDigit(extension[i])) return false;
      if (reach == Reach::ToFirstDigit) return true;
    }
  }
  return extension.size() == pattern.size();
}

// The letters the table's extensions begin with: most files of a tree are
// no archive, and one look at their extension's first letter tells them.
struct LetterSet {
  bool Has[256] = {};
};
LetterSet LettersOfTheTable() {
  LetterSet letters;
  for (const ArchiveKind& kind : Kinds) {
    for (std::string_view pattern : kind.Extensions) {
      if (!pattern.empty()) letters.Has[static_cast<unsigned char>(pattern[0])] = true;
    }
  }
  return letters;
}
const LetterSet FirstLetters = LettersOfTheTable();

const ArchiveKind* RowFor(std::string_view extension, Reach reach) {
  if (extension.empty() || !FirstLetters.Has[static_cast<unsigned char>(extension[0])]) return nullptr;
  const bool dosKindsOnly = DosKindsOnly();
  for (const ArchiveKind& kind : Kinds) {
    if (kind.BeyondDosSet && dosKindsOnly) continue;
    for (std::string_view pattern : kind.Extensions) {
      if (!pattern.empty() && Fits(pattern, extension, reach)) return &kind;
    }
  }
  return nullptr;
}

}  // namespace

bool NamesArchiveKind(std::string_view extension) { return RowFor(extension, Reach::Whole) != nullptr; }

const ArchiveKind* KindForArcType(std::string_view arcType) { return RowFor(arcType, Reach::ToFirstDigit); }
