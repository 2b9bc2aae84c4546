#pragma once
// What keeps the walk of a damaged image bounded: the paths by which each
// directory of an image was entered.

#include <cstdint>
#include <string>
#include <string_view>

// Whether the directory beginning at start in the image of the host file
// may be entered by the inner path, through the entry of that name in the
// directory beginning at parent; a path that may is recorded.
bool MayEnterBy(const std::string& file, uint64_t start, std::string_view inner, uint64_t parent,
                std::string_view name);
// Forgets what the image of the host file was entered by: the walk has
// left it.
void ForgetEnteredPaths(const std::string& file);
void ForgetAllEnteredPaths();
