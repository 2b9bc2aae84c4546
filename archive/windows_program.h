#pragma once
// Windows programs behind their DOS stub: where the loaded sections end
// (what lies behind them is the overlay, where self-extractors keep their
// archive) and where a cabinet stands among the resources (IExpress).

#include <cstdint>
#include <optional>

// What the new-style header of a Windows program tells.
struct WindowsLayout {
  int64_t OverlayStart = 0;  // behind the last section (PE) or segment and resource (NE)
  int64_t OverlayEnd = 0;    // the file's end, or the start of a certificate behind the sections
  bool Portable = false;     // PE: it has a resource directory to look into
  int64_t ResourcesAt = 0;   // PE: the resource section in the file
  int64_t ResourcesSize = 0;
  uint32_t ResourcesAddress = 0;  // PE: the resource section's address once loaded
};

// The layout of the program whose first bytes the handle's read window
// holds, or nothing for a DOS program. A DOS program's header never points
// to a new-style header ("PE", "NE") inside the bytes held: it costs no
// read at all.
std::optional<WindowsLayout> WindowsProgramLayout(int handle, const uint8_t* programStart, int programStartRead,
                                                  int64_t fileSize);

// The offset of the cabinet an IExpress package keeps as its "CABINET"
// resource, or nothing. One read of the resource directory.
std::optional<int64_t> CabinetResource(int handle, const WindowsLayout& layout);
