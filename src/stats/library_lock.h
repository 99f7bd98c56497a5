// SPDX-License-Identifier: MIT
#ifndef KESTREL_STATS_LIBRARY_LOCK_H
#define KESTREL_STATS_LIBRARY_LOCK_H

#include <mutex>

namespace kestrel {

// Held by every exported function of the library for its whole call: the GPU
// index table, the held board identifiers and the firmware variables are
// process-wide, so calls run one at a time. Recursive, because a report calls
// ValidConfig and the collectors on the same thread.
class LibraryLock {
 public:
  LibraryLock() : guard_(Mutex()) {}

 private:
  // Never destroyed, so a host thread still calling while the process exits
  // finds it intact.
  static std::recursive_mutex& Mutex() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
  }

  std::lock_guard<std::recursive_mutex> guard_;
};

}  // namespace kestrel

#endif
