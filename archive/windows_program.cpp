// The new-style headers of Windows programs, as far as a self-extractor's
// archive needs them (all fields little-endian).
//
// DOS header: a relocation table offset of 0x40 or more at 0x18 tells that
// the 32-bit offset at 0x3C points to a new-style header.
//
// PE header, at that offset:
//
//   offset  size  field
//   +-----+-----+----------------------------------------------+
//   |   0 |   4 | "PE" 0 0                                     |
//   |   6 |   2 | NumberOfSections                             |
//   |  20 |   2 | SizeOfOptionalHeader                         |
//   |  24 |   2 | optional header: magic 0x10B (PE32) or 0x20B |
//   |     |     | (PE32+); its data directories at 96 (PE32)   |
//   |     |     | or 112, 8 bytes each: 2 the resources        |
//   |     |     | (address, size), 4 the certificate (file     |
//   |     |     | offset, size)                                |
//   +-----+-----+----------------------------------------------+
//   then the section table, 40 bytes a section: VirtualSize at 8,
//   VirtualAddress at 12, SizeOfRawData at 16, PointerToRawData at 20.
//
// NE header (16-bit Windows, OS/2):
//
//   +-----+-----+----------------------------------------------+
//   |   0 |   2 | "NE"                                         |
//   |  28 |   2 | segment count                                |
//   |  32 |   2 | size of the non-resident name table          |
//   |  34 |   2 | segment table, from the NE header            |
//   |  36 |   2 | resource table, from the NE header           |
//   |  38 |   2 | resident name table, from the NE header      |
//   |  44 |   4 | non-resident name table, in the file         |
//   |  50 |   2 | alignment shift of the segments              |
//   +-----+-----+----------------------------------------------+
//   A segment: its offset in units of the alignment, its length (0 for
//   64 KiB), 8 bytes in all. The resource table: its alignment shift, then
//   per type its id (0 ends them), a count, 4 bytes, and per resource 12
//   bytes: offset and length in units of that shift first.
//
// Resource directory (PE): a table of 16 bytes, its named entries' count at
// 12 and its numbered entries' at 14, then 8 bytes an entry: the name (a
// string's offset with the high bit, else the id), the offset of a table
// beneath (high bit) or of a data entry: the data's address and size.

#include "archive/windows_program.h"

#include <algorithm>
#include <string_view>

#include "run/byte_load.h"
#include "platform/disk.h"

namespace windows {
namespace {

constexpr int RelocationsOffset = 0x18;
constexpr uint16_t NewHeaderRelocations = 0x40;
constexpr int NewHeaderOffset = 0x3C;

constexpr std::string_view PeSignature("PE\0\0", 4);
constexpr int PeHeaderSize = 24;
constexpr int SectionCountOffset = 6;
constexpr int OptionalSizeOffset = 20;
constexpr uint16_t Pe32 = 0x10B;
constexpr uint16_t Pe32Plus = 0x20B;
constexpr int Pe32Directories = 96;
constexpr int Pe32PlusDirectories = 112;
constexpr int ResourceDirectory = 2 * 8;
constexpr int CertificateDirectory = 4 * 8;
constexpr int SectionSize = 40;
constexpr int VirtualSizeOffset = 8;
constexpr int VirtualAddressOffset = 12;
constexpr int RawSizeOffset = 16;
constexpr int RawPointerOffset = 20;

constexpr std::string_view NeSignature = "NE";
constexpr int NeHeaderSize = 64;
constexpr int SegmentCountOffset = 28;
constexpr int NonResidentSizeOffset = 32;
constexpr int SegmentTableOffset = 34;
constexpr int ResourceTableOffset = 36;
constexpr int ResidentNamesOffset = 38;
constexpr int NonResidentOffset = 44;
constexpr int AlignmentOffset = 50;
constexpr int SegmentSize = 8;
constexpr int64_t FullSegment = 65536;
constexpr int ResourceTypeSize = 8;
constexpr int ResourceSize = 12;
constexpr int MostShift = 16;

constexpr uint32_t HighBit = 0x80000000u;
constexpr uint32_t RcData = 10;
constexpr std::u16string_view CabinetName = u"CABINET";
constexpr int DirectoryEntries = 16;
constexpr int EntrySize = 8;
constexpr int32_t ResourceRoom = 64 * 1024;

// count bytes at offset among those the read window holds, or nullptr.
const uint8_t* Held(int handle, int64_t offset, int64_t count) {
  if (offset < 0 || count <= 0 || count > ResourceRoom) return nullptr;
  return HeldBytesAt(handle, offset, static_cast<int32_t>(count));
}

std::optional<WindowsLayout> PeLayout(int handle, int64_t at, int64_t fileSize) {
  const uint8_t* header = Held(handle, at, PeHeaderSize);
  if (header == nullptr) return std::nullopt;
  const int sections = LoadU16LE(header, PeHeaderSize, SectionCountOffset);
  const int optionalSize = LoadU16LE(header, PeHeaderSize, OptionalSizeOffset);
  const uint8_t* optional = Held(handle, at + PeHeaderSize, optionalSize);
  WindowsLayout layout;
  layout.OverlayEnd = fileSize;
  if (optional != nullptr) {
    const uint16_t magic = LoadU16LE(optional, optionalSize, 0);
    const int directories = magic == Pe32Plus ? Pe32PlusDirectories : magic == Pe32 ? Pe32Directories : -1;
    if (directories > 0) {
      layout.ResourcesAddress = LoadU32LE(optional, optionalSize, directories + ResourceDirectory);
      const uint32_t certificate = LoadU32LE(optional, optionalSize, directories + CertificateDirectory);
      if (certificate != 0 && certificate < fileSize) layout.OverlayEnd = certificate;
    }
  }
  const uint8_t* table = Held(handle, at + PeHeaderSize + optionalSize, int64_t{sections} * SectionSize);
  if (table == nullptr) return std::nullopt;
  const int tableSize = sections * SectionSize;
  for (int s = 0; s < sections; ++s) {
    const int entry = s * SectionSize;
    const int64_t raw = LoadU32LE(table, tableSize, entry + RawPointerOffset);
    const int64_t rawSize = LoadU32LE(table, tableSize, entry + RawSizeOffset);
    if (rawSize > 0) layout.OverlayStart = std::max(layout.OverlayStart, raw + rawSize);
    const uint32_t address = LoadU32LE(table, tableSize, entry + VirtualAddressOffset);
    const uint32_t span = std::max(LoadU32LE(table, tableSize, entry + VirtualSizeOffset), uint32_t(rawSize));
    if (layout.ResourcesAddress != 0 && layout.ResourcesAddress >= address &&
        layout.ResourcesAddress - address < span) {
      layout.ResourcesAt = raw + (layout.ResourcesAddress - address);
      layout.ResourcesSize = rawSize - (layout.ResourcesAddress - address);
      layout.Portable = layout.ResourcesSize > 0;
    }
  }
  return layout;
}

std::optional<WindowsLayout> NeLayout(int handle, int64_t at, int64_t fileSize) {
  const uint8_t* header = Held(handle, at, NeHeaderSize);
  if (header == nullptr) return std::nullopt;
  const int shift = LoadU16LE(header, NeHeaderSize, AlignmentOffset);
  if (shift > MostShift) return std::nullopt;
  WindowsLayout layout;
  layout.OverlayEnd = fileSize;
  layout.OverlayStart = int64_t{LoadU32LE(header, NeHeaderSize, NonResidentOffset)} +
                        LoadU16LE(header, NeHeaderSize, NonResidentSizeOffset);
  const int segments = LoadU16LE(header, NeHeaderSize, SegmentCountOffset);
  const uint8_t* table =
      Held(handle, at + LoadU16LE(header, NeHeaderSize, SegmentTableOffset), int64_t{segments} * SegmentSize);
  if (segments > 0 && table == nullptr) return std::nullopt;
  for (int s = 0; s < segments; ++s) {
    const int entry = s * SegmentSize;
    const uint16_t length = LoadU16LE(table, segments * SegmentSize, entry + 2);
    const int64_t start = int64_t{LoadU16LE(table, segments * SegmentSize, entry)} << shift;
    layout.OverlayStart = std::max(layout.OverlayStart, start + (length == 0 ? FullSegment : length));
  }
  // The resources, where there are any, up to the resident names behind them.
  const int resources = LoadU16LE(header, NeHeaderSize, ResourceTableOffset);
  const int residentNames = LoadU16LE(header, NeHeaderSize, ResidentNamesOffset);
  if (residentNames > resources + 2) {
    const int size = residentNames - resources;
    const uint8_t* types = Held(handle, at + resources, size);
    if (types == nullptr) return std::nullopt;
    const int resourceShift = LoadU16LE(types, size, 0);
    if (resourceShift > MostShift) return layout;
    for (int type = 2; type + ResourceTypeSize <= size && LoadU16LE(types, size, type) != 0;) {
      const int count = LoadU16LE(types, size, type + 2);
      int resource = type + ResourceTypeSize;
      for (int r = 0; r < count && resource + ResourceSize <= size; ++r, resource += ResourceSize) {
        const int64_t start = int64_t{LoadU16LE(types, size, resource)} << resourceShift;
        const int64_t length = int64_t{LoadU16LE(types, size, resource + 2)} << resourceShift;
        layout.OverlayStart = std::max(layout.OverlayStart, start + length);
      }
      type = resource;
    }
  }
  return layout;
}

// The entry of a resource table whose name the test accepts: the offset it
// gives (high bit: a table beneath), or nothing.
template <typename NameTest>
std::optional<uint32_t> EntryNamed(const uint8_t* resources, int size, uint32_t table, NameTest accepts) {
  const int named = LoadU16LE(resources, size, static_cast<int>(table) + 12);
  const int numbered = LoadU16LE(resources, size, static_cast<int>(table) + 14);
  for (int e = 0; e < named + numbered; ++e) {
    const int64_t entry = int64_t{table} + DirectoryEntries + int64_t{e} * EntrySize;
    if (entry + EntrySize > size) return std::nullopt;
    if (accepts(LoadU32LE(resources, size, static_cast<int>(entry)))) {
      return LoadU32LE(resources, size, static_cast<int>(entry) + 4);
    }
  }
  return std::nullopt;
}

bool NamedCabinet(const uint8_t* resources, int size, uint32_t name) {
  if ((name & HighBit) == 0) return false;
  const int at = static_cast<int>(name & ~HighBit);
  if (LoadU16LE(resources, size, at) != CabinetName.size()) return false;
  for (size_t i = 0; i < CabinetName.size(); ++i) {
    if (LoadU16LE(resources, size, at + 2 + static_cast<int>(2 * i)) != CabinetName[i]) return false;
  }
  return true;
}

}  // namespace
}  // namespace windows

std::optional<WindowsLayout> WindowsProgramLayout(int handle, const uint8_t* programStart, int programStartRead,
                                                  int64_t fileSize) {
  if (LoadU16LE(programStart, programStartRead, windows::RelocationsOffset) < windows::NewHeaderRelocations) {
    return std::nullopt;
  }
  const int64_t at = LoadU32LE(programStart, programStartRead, windows::NewHeaderOffset);
  const uint8_t* signature = windows::Held(handle, at, 4);
  if (signature == nullptr) return std::nullopt;
  const std::string_view lead(reinterpret_cast<const char*>(signature), 4);
  std::optional<WindowsLayout> layout;
  if (lead == windows::PeSignature) {
    layout = windows::PeLayout(handle, at, fileSize);
  } else if (lead.substr(0, 2) == windows::NeSignature) {
    layout = windows::NeLayout(handle, at, fileSize);
  }
  if (layout && (layout->OverlayStart <= 0 || layout->OverlayStart > fileSize)) layout->OverlayStart = fileSize;
  return layout;
}

std::optional<int64_t> CabinetResource(int handle, const WindowsLayout& layout) {
  if (!layout.Portable) return std::nullopt;
  static uint8_t resources[windows::ResourceRoom];
  SeekFile(handle, layout.ResourcesAt);
  const int size =
      ReadFile(handle, resources, static_cast<int32_t>(std::min<int64_t>(layout.ResourcesSize, windows::ResourceRoom)));
  const std::optional<uint32_t> types =
      windows::EntryNamed(resources, size, 0, [](uint32_t name) { return name == windows::RcData; });
  if (!types || (*types & windows::HighBit) == 0) return std::nullopt;
  const std::optional<uint32_t> names =
      windows::EntryNamed(resources, size, *types & ~windows::HighBit,
                          [&](uint32_t name) { return windows::NamedCabinet(resources, size, name); });
  if (!names || (*names & windows::HighBit) == 0) return std::nullopt;
  const std::optional<uint32_t> language =
      windows::EntryNamed(resources, size, *names & ~windows::HighBit, [](uint32_t) { return true; });
  if (!language || (*language & windows::HighBit) != 0) return std::nullopt;
  const uint32_t address = LoadU32LE(resources, size, static_cast<int>(*language));
  if (address < layout.ResourcesAddress) return std::nullopt;
  return layout.ResourcesAt + (address - layout.ResourcesAddress);
}
