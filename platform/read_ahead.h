#pragma once
// Reading ahead: while the walk works through a directory, helpers read the
// directories below it, and look at the files the walk will ask about, so
// that a walk over a cold disk waits less. They only fill the host's caches:
// what the walk reads, in which order, and everything it writes stay exactly
// the same whether they run or not.

#include <cstdint>
#include <functional>
#include <string_view>

// What the walk will want of a file, judged by its DOS name: nothing, its
// time and size, or its first bytes (an archive it opens).
enum class ReadAheadInterest : uint8_t { None, Details, Contents };

// Called by the helpers, on their own threads, while the walk runs: a pure
// function of what it holds (a copy of what it needs, made when reading
// ahead is allowed), so nothing the walk does can change its answers.
using ReadAheadTest = std::function<ReadAheadInterest(std::string_view dosName)>;

// Allows reading ahead for this run. Subdirectories tells whether the walk
// goes below the directories it starts from. The helpers start once a
// directory is seen to come slowly off the disk (the host may be told to
// always or never read ahead).
void AllowReadAhead(ReadAheadTest test, bool subdirectories);
