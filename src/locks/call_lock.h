// SPDX-License-Identifier: MIT
#ifndef KESTREL_LOCKS_CALL_LOCK_H
#define KESTREL_LOCKS_CALL_LOCK_H

#include <pthread.h>

#include <atomic>

namespace kestrel {

// A recursive lock that may be held for a whole call, commands included, and
// that a forked child can take at once: in the child, a hold of a thread the
// child does not have is forgotten. Nothing waits at fork, so the host's fork
// is never delayed by a call in flight. The library's instances and their
// fork handler are in library_locks.*.
class CallLock {
 public:
  constexpr CallLock() = default;
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;

  void lock();
  void unlock();

  // Called in a forked child, which has only the forking thread.
  void ForgetOtherThreads();

 private:
  std::atomic<int> held_{0};         // a futex word: 0 free, 1 held
  std::atomic<pthread_t> owner_{0};  // pthread_self() of the holder, 0 for none
  int depth_ = 0;                    // touched only by the holder
};

}  // namespace kestrel

#endif
