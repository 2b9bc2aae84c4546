// The ZIP reader: one local file header per entry, walked until the first
// central-directory header.
//
// Local file header (all fields little-endian):
//
//   offset  size  field
//   +-----+-----+----------------------------------------------+
//   |   0 |   4 | signature "PK" 3 4                           |
//   |   4 |   2 | version needed to extract                    |
//   |   6 |   2 | general-purpose flags (bit 3: sizes follow    |
//   |     |     | the data in a data descriptor; bit 11: the   |
//   |     |     | name is in UTF-8)                            |
//   |   8 |   2 | compression method                           |
//   |  10 |   2 | last modification time (DOS)                 |
//   |  12 |   2 | last modification date (DOS)                 |
//   |  14 |   4 | CRC-32                                       |
//   |  18 |   4 | compressed size                              |
//   |  22 |   4 | uncompressed size                            |
//   |  26 |   2 | file name length n                           |
//   |  28 |   2 | extra field length e                         |
//   |  30 |   n | file name                                    |
//   |30+n |   e | extra field                                  |
//   +-----+-----+----------------------------------------------+
//   then the packed data, then (bit 3) the data descriptor. The first
//   disk of a spanned archive has a marker of 4 bytes ("PK" 7 8, or "PK00"
//   when it fitted on one disk) in front of its first local header.
//
// A local header whose size fields hold 0xFFFFFFFF has them in its Zip64
// field (archive/zip_fields.h); where that lies beyond the bytes read, or a
// streamed entry leaves its sizes 0, the central directory gives them
// (archive/zip_central_directory.cpp).
//
// Bytes that are no header, between two entries or in front of the first
// (padding, a loader, junk a tool left), or a damaged size that leads out
// of the file or back, would end the walk and hide every entry behind
// them; the walk goes on from the next local header the central directory
// records beyond the last header taken. An archive whose headers follow
// each other up to its directory never needs it.
//
// Data descriptor, behind the data of an entry with flag bit 3:
//
//   |   0 |   4 | signature "PK" 7 8 (not always written)      |
//   |   4 |   4 | CRC-32                                       |
//   |   8 | 4/8 | compressed size (8 bytes with a Zip64 field) |
//   |     | 4/8 | uncompressed size                            |

#include <iterator>
#include <string_view>

#include "archive/archive_kinds.h"
#include "run/byte_load.h"
#include "archive/header_fields.h"
#include "archive/header_names.h"
#include "archive/kind_marks.h"
#include "archive/method_text.h"
#include "archive/zip_central_directory.h"
#include "archive/zip_fields.h"
#include "platform/disk.h"
#include "run/text.h"

namespace zip {
namespace {

constexpr uint32_t LocalSignature = 0x04034B50;
constexpr uint32_t DescriptorSignature = 0x08074B50;
constexpr uint32_t SpanMarker = DescriptorSignature;  // "PK" 7 8 in front of a spanned archive
constexpr uint32_t SingleSpanMarker = 0x30304B50;     // "PK00": spanned, but on one disk
constexpr int SpanMarkerSize = SignatureSize;

constexpr int LocalFlagsOffset = 6;
constexpr int LocalMethodOffset = 8;
constexpr int LocalTimeOffset = 10;
constexpr int LocalDateOffset = 12;
constexpr int LocalCrcOffset = 14;
constexpr int LocalPackedOffset = 18;
constexpr int LocalUnpackedOffset = 22;
constexpr int LocalNameLengthOffset = 26;
constexpr int LocalExtraLengthOffset = 28;
constexpr int LocalNameOffset = 30;
constexpr uint16_t Encrypted = 0x0001;
constexpr uint16_t SizesFollowData = 0x0008;
constexpr uint16_t StoredMethod = 0;
constexpr uint16_t DeflatedMethod = 8;
constexpr uint16_t Bzip2Method = 12;
constexpr uint16_t LzmaMethod = 14;
constexpr uint16_t XzMethod = 95;
constexpr uint16_t NameInUtf8 = 0x0800;

constexpr int DescriptorSignatureSize = SignatureSize;
constexpr int DescriptorSize = 12;       // CRC-32 and two 32-bit sizes
constexpr int Zip64DescriptorSize = 20;  // CRC-32 and two 64-bit sizes

// The methods a library here unpacks.
PackMethod PackingOf(uint16_t method) {
  switch (method) {
    case DeflatedMethod: return PackMethod::Deflate;
    case Bzip2Method: return PackMethod::Bzip2;
    case LzmaMethod: return PackMethod::ZipLzma;
    case XzMethod: return PackMethod::Xz;
    default: return PackMethod::None;
  }
}

Text<5> MethodName(uint16_t method) {
  static constexpr const char* Names[] = {"Stord", "Shrun", "Redu1", "Redu2", "Redu3",
                                          "Redu4", "Implo", "Token", "Defla"};
  if (method < std::size(Names)) return Text<5>(Names[method]);
  return MethodNumberText("", method);
}

// At the central directory of a split archive's last part: an entry whose
// local header lies in another part, from its central-directory header, or
// one of this part, passed over (listed from its local header). Anywhere
// else the directory ends the walk.
HeaderResult ReadOtherDiskEntry(ArchiveWalk& walk, int64_t position, ArchiveEntry& entry) {
  const std::optional<CentralEntry> central = SplitCentralEntryAt(walk, position);
  if (!central) return HeaderResult::End;
  entry.Next = central->Next;
  if (central->OnThisDisk) {
    entry.Skip = true;
    return HeaderResult::Entry;
  }
  entry.Name = central->Name;
  entry.Method = MethodName(central->Method);
  entry.Time = central->Time;
  entry.Utf8Name = (central->Flags & NameInUtf8) != 0;
  entry.Packed = static_cast<uint64_t>(central->Sizes.Packed);
  entry.Unpacked = static_cast<uint64_t>(central->Sizes.Unpacked);
  return HeaderResult::Entry;
}

// Whether a data descriptor's signature stands at dataEnd.
bool DescriptorSignedAt(const ArchiveWalk& walk, int64_t dataEnd) {
  uint8_t signature[DescriptorSignatureSize] = {};
  SeekFile(walk.Handle, dataEnd);
  const int got = ReadFile(walk.Handle, signature, DescriptorSignatureSize);
  return LoadU32LE(signature, got, SignatureOffset) == DescriptorSignature;
}

}  // namespace
}  // namespace zip

bool IsZipRecord(const uint8_t* buffer, int bytesRead) {
  const int leadLength = static_cast<int>(zip::SignatureLead.size());
  return BytesAt(buffer, bytesRead, zip::SignatureOffset, leadLength) == zip::SignatureLead;
}

namespace {

// The next local header the central directory records beyond after that
// bears the local signature: where the walk goes on past damage. In a split
// archive's last part, which begins inside an entry that another part holds
// the start of, the walk then comes to its directory.
std::optional<int64_t> ZipResumeAfterDamage(ArchiveWalk& walk, int64_t after) {
  if (walk.Handle < 0) return std::nullopt;
  const int64_t lastTaken = after;
  for (;;) {
    const std::optional<int64_t> recorded = CentralLocalHeaderAfter(walk, after);
    if (!recorded) return SplitDirectoryAfter(walk, lastTaken);
    after = *recorded;
    uint8_t signature[zip::SignatureSize] = {};
    SeekFile(walk.Handle, after);
    const int got = ReadFile(walk.Handle, signature, zip::SignatureSize);
    if (LoadU32LE(signature, got, zip::SignatureOffset) == zip::LocalSignature) return after;
  }
}

std::optional<int64_t> ZipFirstEntry(ArchiveWalk&) { return 0; }

// The central directory ends the walk, with the end record when it holds
// no header.
bool IsDirectoryRecord(const uint8_t* buffer, int bytesRead) {
  const uint64_t signature = LoadU32LE(buffer, bytesRead, zip::SignatureOffset);
  return signature == zip::CentralSignature || signature == zip::EndSignature || signature == zip::Zip64EndSignature;
}

// A cut header of the central directory or the end record still shows its
// signature.
bool ZipShortReadEnds(const ArchiveWalk&, const uint8_t* buffer, int bytesRead) {
  return IsDirectoryRecord(buffer, bytesRead);
}

HeaderResult ReadZipHeader(ArchiveWalk& walk, const uint8_t* buffer, int bytesRead, int64_t position,
                           ArchiveEntry& entry) {
  if (!IsZipRecord(buffer, bytesRead)) return HeaderResult::Damaged;
  // The central directory ends the walk; so does an end record standing
  // where a header is expected: an archive without entries (perhaps with a
  // comment behind it) has nothing before it.
  const uint64_t signature = LoadU32LE(buffer, bytesRead, zip::SignatureOffset);
  if (IsDirectoryRecord(buffer, bytesRead)) {
    if (signature == zip::CentralSignature && walk.Handle >= 0) return zip::ReadOtherDiskEntry(walk, position, entry);
    return HeaderResult::End;
  }
  // A spanned archive's first disk, and one that fitted on a single disk,
  // begin with a marker of 4 bytes in front of the first local header.
  if ((signature == zip::SpanMarker || signature == zip::SingleSpanMarker) &&
      LoadU32LE(buffer, bytesRead, zip::SpanMarkerSize) == zip::LocalSignature) {
    return ReadZipHeader(walk, buffer + zip::SpanMarkerSize, bytesRead - zip::SpanMarkerSize,
                         position + zip::SpanMarkerSize, entry);
  }

  const uint16_t method = LoadU16LE(buffer, bytesRead, zip::LocalMethodOffset);
  entry.Method = zip::MethodName(method);
  entry.Time = DateAndTime(buffer, bytesRead, zip::LocalDateOffset, zip::LocalTimeOffset);
  const int nameLength = LoadU16LE(buffer, bytesRead, zip::LocalNameLengthOffset);
  const int extraLength = LoadU16LE(buffer, bytesRead, zip::LocalExtraLengthOffset);
  entry.Name.assign(BytesAt(buffer, bytesRead, zip::LocalNameOffset, nameLength));
  const uint16_t flags = LoadU16LE(buffer, bytesRead, zip::LocalFlagsOffset);
  entry.Utf8Name = (flags & zip::NameInUtf8) != 0;
  // A streamed entry's CRC follows its data; the header holds 0.
  if ((flags & zip::SizesFollowData) == 0) SetCrc(entry, LoadU32LE(buffer, bytesRead, zip::LocalCrcOffset), 32);
  const int localSize = zip::LocalNameOffset + nameLength + extraLength;
  entry.DataAt = position + localSize;
  entry.Stored = method == zip::StoredMethod;
  entry.Packing = zip::PackingOf(method);
  entry.Encrypted = (flags & zip::Encrypted) != 0;

  // A writer that streams (zip to a pipe) writes the sizes in a data
  // descriptor behind the data and may leave them 0 in front of it; without
  // the central directory's copy every entry after this one would be lost.
  const bool sizesFollow = (flags & zip::SizesFollowData) != 0;
  // Sizes as stored, where the header holds them: all but a streamed or a
  // Zip64 header do.
  zip::StoredFields stored;
  stored.Packed = LoadU32LE(buffer, bytesRead, zip::LocalPackedOffset);
  stored.Unpacked = LoadU32LE(buffer, bytesRead, zip::LocalUnpackedOffset);
  if (!sizesFollow && stored.Packed != zip::Zip64Marker && stored.Unpacked != zip::Zip64Marker) {
    entry.Packed = stored.Packed;
    entry.Unpacked = stored.Unpacked;
    entry.Next = NextHeaderOffset(position, localSize, stored.Packed);
    return HeaderResult::Entry;
  }
  // The marked ones from the Zip64 field.
  const zip::Zip64Values zip64 = zip::ReadZip64Field(buffer, bytesRead, zip::LocalNameOffset + nameLength, extraLength,
                                                     stored, zip::HeaderKind::Local);
  // Every value here is at least 0: the Zip64 ones stop at INT64_MAX.
  int64_t packed = zip64.Packed ? *zip64.Packed : int64_t{stored.Packed};
  int64_t unpacked = zip64.Unpacked ? *zip64.Unpacked : int64_t{stored.Unpacked};
  const bool sizesUnread =
      (stored.Packed == zip::Zip64Marker && !zip64.Packed) || (stored.Unpacked == zip::Zip64Marker && !zip64.Unpacked);
  const bool reachable = walk.Handle >= 0 && LoadU32LE(buffer, bytesRead, zip::SignatureOffset) == zip::LocalSignature;
  bool sizesFromCentral = false;
  if (reachable && (sizesUnread || (sizesFollow && packed == 0))) {
    if (const auto sizes = CentralSizesFor(walk, position, entry.Name.view())) {
      packed = sizes->Packed;
      unpacked = sizes->Unpacked;
      sizesFromCentral = true;
    }
  }
  entry.Packed = static_cast<uint64_t>(packed);
  entry.Unpacked = static_cast<uint64_t>(unpacked);
  entry.Next = NextHeaderOffset(position, localSize, packed);
  if (!sizesFollow || !reachable) return HeaderResult::Entry;

  // The descriptor is stepped over too: with its signature wherever it
  // stands, without one only where its length is known to follow. Its
  // sizes have 64 bits when the header has a Zip64 field, or leaves its
  // sizes to one.
  const int64_t dataEnd = entry.Next;
  const bool signedDescriptor = zip::DescriptorSignedAt(walk, dataEnd);
  if (signedDescriptor || sizesFromCentral) {
    const int descriptor = (zip64.Found || sizesUnread ? zip::Zip64DescriptorSize : zip::DescriptorSize) +
                           (signedDescriptor ? zip::DescriptorSignatureSize : 0);
    entry.Next = NextHeaderOffset(dataEnd, descriptor, 0);
  }
  return HeaderResult::Entry;
}

}  // namespace

// The row of the table of kinds (archive/archive_kinds.cpp).
extern const ArchiveKind ZipKind;
constinit const ArchiveKind ZipKind{
    {"ZIP"}, false, ZipFirstEntry, ReadZipHeader, ZipShortReadEnds, ZipResumeAfterDamage};
