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
// '/'. None when the path names nothing.
std::optional<std::string> HostPathOf(std::string_view dosPath);

// The DOS path tx shows for an existing host file or directory (absolute,
// or relative to the working directory), on the drive whose host directory
// holds it most closely. None when no drive holds it or a name on the way
// is one tx never lists.
std::optional<std::string> DosPathOf(std::string_view hostPath);
