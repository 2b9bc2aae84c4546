#pragma once
// The walk of one directory tree, depth first.

#include <string_view>

void ScanDirectory(std::string_view path);
// Lets the host read the walk's tree ahead of it (see platform/read_ahead.h).
void PrepareReadAhead();
