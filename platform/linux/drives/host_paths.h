#pragma once
// Paths of the host, and of the directories inside a drive's image, which
// take the same form: absolute, '/' between names, no final slash but for
// "/". Text only: nothing here asks the host.

#include <string>
#include <string_view>

// "/srv/bbs" + "FILES" -> "/srv/bbs/FILES"; "/" + "etc" -> "/etc".
std::string JoinHostPath(std::string_view directory, std::string_view name);
// The directory ancestor is path itself or one of its ancestors.
bool IsHostAncestorOrSelf(std::string_view ancestor, std::string_view path);
// "/srv/bbs" -> "/srv"; "/srv" and "/" -> "/".
std::string_view ParentOf(std::string_view path);
// "." and ".." and repeated slashes taken out ("/a/./b/../c//d" -> "/a/c/d").
std::string NormalisedPath(std::string_view path);
