#pragma once
// Inner containers packed in the archive that holds them, unpacked into
// memory, never to disk, within bounds that hold whatever the input: one
// container unpacks to at most MostUnpackedBytes; the unpacked containers
// of one chain, alive together while the innermost is searched, with the
// dictionary of the one being unpacked, take at most MostUnpackedAtOnce;
// and what is unpacked inside one archive of the drive, at every depth,
// comes to at most UnpackedPerArchive of its size, so a bomb of many
// entries costs time in proportion to its own size. The work on a
// container stops at its bound: what lies beyond is never unpacked.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/entry_unpack.h"
#include "archive/nested_containers.h"

constexpr size_t MebiByte = size_t{1} << 20;
constexpr size_t MostUnpackedBytes = 32 * MebiByte;
constexpr size_t MostUnpackedAtOnce = 40 * MebiByte;
// Inside one archive of the drive: a base, and so many times its size.
constexpr uint64_t UnpackedPerArchiveBase = 256 * MebiByte;
constexpr uint64_t UnpackedPerArchiveFactor = 16;

// Starts the count of what is unpacked inside an archive of the drive.
void StartUnpackingInside(std::string_view archivePath, int64_t archiveSize);

// The bytes of an inner container, unpacked; or why it is not entered.
struct UnpackedContainer {
  UnpackedBytes Unpacked;
  std::string NotEntered;
};
UnpackedContainer UnpackContainer(const InnerContainer& inner, int outerHandle);
// The container's bytes given back, once its file is closed.
void ReleaseUnpacked(UnpackedContainer& container);
