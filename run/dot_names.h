#pragma once
// The entries "." and ".." that every DOS directory but a root lists.

#include <string_view>

constexpr bool IsDotName(std::string_view name) { return name == "." || name == ".."; }
