// SPDX-License-Identifier: MIT
#include "platform/fork_safe_mutex.h"

#include <pthread.h>

namespace kestrel::platform {

// The live mutexes and the fork handlers that take and give them back.
struct ForkSafeMutexes {
  // Never destroyed: a mutex of a static object may go after it at exit.
  static ForkSafeMutexes& Get() {
    static auto* mutexes = [] {
      auto* made = new ForkSafeMutexes;
      pthread_atfork(TakeAll, GiveAllBack, GiveAllBack);
      return made;
    }();
    return *mutexes;
  }

  // The list's own lock is taken first and given back last, so no mutex
  // comes or goes while the others are held.
  static void TakeAll() {
    ForkSafeMutexes& all = Get();
    all.mutex.lock();
    for (ForkSafeMutex* each = all.first; each != nullptr; each = each->next_) each->lock();
  }

  // In the child the forking thread is the one that took them, so the
  // mutexes are given back as usual.
  static void GiveAllBack() {
    ForkSafeMutexes& all = Get();
    for (ForkSafeMutex* each = all.first; each != nullptr; each = each->next_) each->unlock();
    all.mutex.unlock();
  }

  void Add(ForkSafeMutex& added) {
    const std::lock_guard lock(mutex);
    added.next_ = first;
    first = &added;
  }

  void Remove(ForkSafeMutex& removed) {
    const std::lock_guard lock(mutex);
    for (ForkSafeMutex** link = &first; *link != nullptr; link = &(*link)->next_) {
      if (*link == &removed) {
        *link = removed.next_;
        return;
      }
    }
  }

  std::mutex mutex;
  ForkSafeMutex* first = nullptr;
};

ForkSafeMutex::ForkSafeMutex() { ForkSafeMutexes::Get().Add(*this); }
ForkSafeMutex::~ForkSafeMutex() { ForkSafeMutexes::Get().Remove(*this); }

}  // namespace kestrel::platform
