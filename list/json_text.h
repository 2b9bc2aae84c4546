#pragma once
// The pieces of a JSON Lines record: strings escaped, bytes in base64,
// times in ISO 8601.

#include <cstdint>
#include <string>
#include <string_view>

#include "run/packed_time.h"

// "key": and the text as a JSON string (UTF-8 in, every control escaped).
void AppendString(std::string& record, std::string_view utf8);
// The bytes in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);
// The number in lower-case hexadecimal, digits places with leading zeros.
std::string HexText(uint32_t number, int digits);
// A packed local time as 1993-08-14T09:05:06+02:00.
std::string IsoTime(PackedTime time, long offsetSeconds);
