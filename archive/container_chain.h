#pragma once
// Where an archive searched inside archives lies (TROVEX_NESTED=enter): the
// archive of the drive that holds it, and the entry of each container on the
// way in, outermost first. The scanner keeps it while it searches; a listing
// for programs writes it out, as entry names cannot be told from the
// backslashes of the path (an entry's own name holds them too).

#include <span>
#include <string_view>

#include "run/text.h"

// One entry on the way in: its name as stored (with '\' between its parts)
// and whether it is stored in UTF-8.
struct ContainerLink {
  Text<255> Name;
  bool Utf8Name = false;
};

struct ContainerChain {
  std::string_view Path;                  // the whole chain as tx writes it: C:\CDS\OUTER.ZIP\INNER.ZIP
  std::string_view Archive;               // the archive of the drive: C:\CDS\OUTER.ZIP
  std::span<const ContainerLink> Inside;  // INNER.ZIP; none for an archive of the drive
};
