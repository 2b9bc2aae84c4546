#pragma once
// Hands the matching plain files of the directory just read (FileTable) to
// the listing, with their sums.
void ListDirectory();
