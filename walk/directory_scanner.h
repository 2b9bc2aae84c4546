#pragma once
// The walk of one directory tree, depth first.

#include <string_view>

void ScanDirectory(std::string_view path);
// The walk of a disk image held in an archive, shown as the directory of
// its DOS path (platform/disk.h), from the middle of the walk of the
// directory where the archive lies, which goes on after it. False when its
// root could not be entered.
bool ScanHeldImage(std::string_view dosPath);
// Lets the host read the walk's tree ahead of it (see platform/read_ahead.h).
void PrepareReadAhead();
// Lets a walk of a catalog's drives pass over the directories that hold no
// name the masks may fit and nothing reported (see platform/catalog.h).
void PrepareCatalogAnswer();
// The extension of a name as the archive test sees it: what follows the
// first '.', at most 3 characters.
std::string_view ExtensionOf(std::string_view name);
