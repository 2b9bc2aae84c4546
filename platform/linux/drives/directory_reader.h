#pragma once
// The one reader of a host directory: its entries as the host lists them,
// sorted out into what DOS sees (regular files, directories, links to
// regular files) and given their DOS names. The snapshots the walk reads
// and the directories the read-ahead helpers read come from here, so both
// always see the same entries under the same names.
//
// Only facts of the host are kept (types, times, sizes, owners): turning
// them into DOS times and attributes is left to the caller, so the reader
// shares nothing between threads and runs on any of them.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/text.h"

// The directory being read: its handle, device, and whether a mount point
// may be one of its subdirectories (else they are listed without a status).
struct OpenDirectory {
  int fd = -1;
  dev_t device = 0;
  bool mayHoldMounts = true;
};

// What the reader learnt of one listed entry.
struct ReadEntry {
  bool directory = false;
  bool hidden = false;  // the host name begins with a dot
  bool link = false;    // a link to a regular file: its status is the file's
  // The entry was asked for its status: the facts below hold. A directory
  // not asked lies on the device of the directory read.
  bool statusKnown = false;
  dev_t device = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  int64_t modified = 0;  // Unix seconds
  off_t size = 0;
  uint32_t nameAt = 0;  // where its host name starts in the read's names
  uint32_t nameSize = 0;
};

// One thread's working memory of reading directories, kept from one
// directory to the next.
struct DirectoryRead {
  std::vector<char> block = std::vector<char>(size_t{64} * 1024);
  std::vector<ReadEntry> entries;
  std::string names;  // host names, one after another, each zero terminated
  std::vector<std::string_view> hostNames;
  std::vector<Text<12>> dosNames;   // index for index with entries
  std::vector<uint32_t> byDosName;  // the entries that got a DOS name, in order of their names
  // The host error that ended the read early, or the first one of asking
  // an entry's status (that entry is left out, the read goes on); see
  // read_errors.h. 0 when every entry was read.
  int failure = 0;

  const char* HostNameOf(const ReadEntry& entry) const { return names.data() + entry.nameAt; }
};

// Reads every entry of the directory, in large blocks; a failure of
// reading it (but for an entry gone or not allowed) ends the list with the
// entries read before it; a failure of asking one entry's status leaves
// that entry out. Either is kept in failure. The read stops early once stop (when given) turns true.
void ReadDirectoryEntries(const OpenDirectory& dir, DirectoryRead& read, const std::atomic<bool>* stop = nullptr);
// Gives the entries read their DOS names (dosNames, byDosName).
void NameDirectoryEntries(DirectoryRead& read);
// The working memory of the calling thread.
DirectoryRead& ThisThreadsRead();
// A large directory does not keep its working memory after it is used.
void TrimDirectoryRead(DirectoryRead& read);
