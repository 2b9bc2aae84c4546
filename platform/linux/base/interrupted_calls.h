#pragma once
// A host call that a signal interrupted before it did anything is made
// again: the break request, the suspend and the resume are signals the
// process takes while it waits on the host.

#include <cerrno>

// Makes call() again while it fails with EINTR; for calls that give a
// negative value on failure.
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}
