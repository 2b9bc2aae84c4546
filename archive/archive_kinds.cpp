// The row table of archive kinds and the choice of a row by ArcType.

#include "archive/archive_kinds.h"

namespace {

constexpr ArchiveKind Kinds[] = {
    {"SIT", SitFirstEntry, ReadSitHeader}, {"ZOO", ZooFirstEntry, ReadZooHeader},
    {"TPZ", TpzFirstEntry, ReadTpzHeader}, {"LZH", LzhFirstEntry, ReadLzhHeader},
    {"ARJ", ArjFirstEntry, ReadArjHeader}, {"ZIP", ZipFirstEntry, ReadZipHeader},
    {"ARC", ArcFirstEntry, ReadArcHeader},
};
enum KindRow { SitRow, ZooRow, TpzRow, LzhRow, ArjRow, ZipRow, ArcRow };

// The numbered volumes of an ARJ archive: A followed by a digit.
bool IsArjVolume(std::string_view arcType) {
  return arcType.size() >= 2 && arcType[0] == 'A' && arcType[1] >= '0' && arcType[1] <= '9';
}

}  // namespace

const ArchiveKind* KindForArcType(std::string_view arcType) {
  if (arcType == "SIT") return &Kinds[SitRow];
  if (arcType == "ZOO") return &Kinds[ZooRow];
  if (arcType == "TPZ") return &Kinds[TpzRow];
  if (arcType == "LZH") return &Kinds[LzhRow];
  if (arcType == "ARJ" || IsArjVolume(arcType)) return &Kinds[ArjRow];
  if (arcType == "ZIP") return &Kinds[ZipRow];
  if (arcType == "ARC" || arcType == "PAK") return &Kinds[ArcRow];
  return nullptr;
}
