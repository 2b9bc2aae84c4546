#pragma once
// DOS paths as the host paths they name, and back, through the drive table,
// the current directories and the DOS names (aliases included) that tx
// itself uses, so that tx and its companions never disagree.

#include <optional>
#include <string>
#include <string_view>

// The absolute host path of the existing file or directory that a DOS path
// names, taken as tx takes it: without a drive on the current drive, a
// relative path from that drive's current directory, each name cut to 8.3.
// A final backslash names a directory only, and its host path then ends in
// '/' (but that of an image file that TROVEX_IMAGES=enter shows as a
// directory). None when the path names nothing, or names what lies inside a disk
// image (see ImageHolding).
std::optional<std::string> HostPathOf(std::string_view dosPath);

// The host file of the disk image that what a DOS path names lies inside:
// on a drive that is an image, or inside an image entered on a host drive
// (TROVEX_IMAGES=enter). None when it names nothing or lies on the host.
std::optional<std::string> ImageHolding(std::string_view dosPath);

// Where what a DOS path names lies on the host (for the paths tx writes,
// which begin with their drive): the host file itself, or the disk image
// that holds it with the path inside the image. No file where it names
// nothing.
struct HostPlace {
  std::optional<std::string> File;
  std::string Inside;  // the path inside the image, empty on the host
};
HostPlace HostPlaceOf(std::string_view dosPath);

// How much of a DOS path names a file of the drives when the path goes on
// past it, into what the file holds (as tx writes the entries of archives
// and the archives inside them: C:\CDS\OUTER.ZIP\INNER.ZIP\README.TXT gives
// the length of C:\CDS\OUTER.ZIP). None where no file lies on its way.
std::optional<size_t> FileOnTheWay(std::string_view dosPath);

// The DOS path tx shows for an existing host file or directory (absolute,
// or relative to the working directory), on the drive whose host directory
// holds it most closely. None when no drive holds it or a name on the way
// is one tx never lists.
std::optional<std::string> DosPathOf(std::string_view hostPath);
