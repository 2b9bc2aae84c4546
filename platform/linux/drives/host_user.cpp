/*
 * Answers permission questions from mode bits alone, against the effective user and groups, which
 * are asked of the host on first use and kept.
 */
#include "platform/linux/drives/host_user.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

struct HostUser {
  uid_t user = 0;
  std::vector<gid_t> groups;
};

HostUser AskUser() {
  HostUser user;
  user.user = geteuid();
  // The list from getgroups may leave out the effective group, so it is added first.
  user.groups.push_back(getegid());
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> more(static_cast<size_t>(count));
    const int got = getgroups(count, more.data());
    if (got > 0) user.groups.insert(user.groups.end(), more.begin(), more.begin() + got);
  }
  return user;
}

const HostUser& User() {
  static const HostUser user = AskUser();
  return user;
}

}  // namespace

bool OwnerMayReadAndSearch(mode_t mode, uid_t owner) {
  return owner == User().user && (mode & (S_IRUSR | S_IXUSR)) == (S_IRUSR | S_IXUSR);
}

bool UserMayWrite(mode_t mode, uid_t owner, gid_t group) {
  const HostUser& user = User();
  if (user.user == 0) return true;
  // The first class that matches decides alone: with mode 0464 the owner is refused though the
  // group may write.
  if (owner == user.user) return (mode & S_IWUSR) != 0;
  if (std::find(user.groups.begin(), user.groups.end(), group) != user.groups.end()) return (mode & S_IWGRP) != 0;
  return (mode & S_IWOTH) != 0;
}
