#pragma once
// The first bytes of a header or record of a kind as its reader tests them;
// the self-extractor detection asks the same. ZIP's: the "PK" that leads
// every record. RAR's marker names the layout and the first block's offset
// behind it; ACE's archive header carries "**ACE**".

#include <cstdint>
#include <optional>

#include "archive/rar_walk.h"

bool IsLzhHeader(const uint8_t* buffer, int bytesRead);
bool IsArjHeader(const uint8_t* buffer, int bytesRead);
bool IsZipRecord(const uint8_t* buffer, int bytesRead);
struct RarMarker {
  uint8_t Layout;  // RarBlocksLayout or Rar5Layout
  int Length;
};
std::optional<RarMarker> RarMarkerAt(const uint8_t* buffer, int bytesRead);
bool IsAceArchiveHeader(const uint8_t* buffer, int bytesRead);
// A cabinet's header begins "MSCF".
bool IsCabinetHeader(const uint8_t* buffer, int bytesRead);
// 7z's start header: its signature in a 32-byte header.
bool Is7zSignature(const uint8_t* buffer, int bytesRead);
