// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_FORK_SAFE_MUTEX_H
#define KESTREL_PLATFORM_FORK_SAFE_MUTEX_H

#include <mutex>

namespace kestrel::platform {

// A mutex for state held a few microseconds at a time that a forked child
// finds whole and free: every live one is taken before the host forks and
// given back on both sides after. Two of them are never held together, so
// taking them all in turn cannot deadlock.
class ForkSafeMutex {
 public:
  ForkSafeMutex();
  ~ForkSafeMutex();
  ForkSafeMutex(const ForkSafeMutex&) = delete;
  ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  friend struct ForkSafeMutexes;
  std::mutex mutex_;
  ForkSafeMutex* next_ = nullptr;  // the live ones, a list
};

}  // namespace kestrel::platform

#endif
