#pragma once
// Names as text for programs and for the console: the bytes of a name in
// UTF-8.

#include <optional>
#include <string>
#include <string_view>

// A name's bytes as UTF-8. A name stored in UTF-8 (flagged so by its
// archive) as it is, where it is valid UTF-8; any other in the code page of
// the run's names (TROVEX_CODEPAGE, 437 unless it is set), through iconv.
// None where the bytes are no text of that code page.
std::optional<std::string> NameAsUtf8(std::string_view name, bool storedAsUtf8);

// A TROVEX_CODEPAGE that names no code page iconv knows is refused: one
// line on standard error, the stop with exit code 1.
void RefuseUnknownCodePage();

// Whether TROVEX_CODEPAGE names a code page other than 437, the one the
// console's own glyphs are.
bool CodePageIsNot437();

// Whether the bytes are valid UTF-8 (host names need not be).
bool IsUtf8(std::string_view bytes);
