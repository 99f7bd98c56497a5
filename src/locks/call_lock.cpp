// SPDX-License-Identifier: MIT
#include "locks/call_lock.h"

namespace kestrel {

void CallLock::lock() {
  const pthread_t self = pthread_self();
  if (pthread_equal(owner_.load(std::memory_order_relaxed), self)) {
    ++depth_;
    return;
  }
  while (held_.exchange(1, std::memory_order_acquire) != 0) held_.wait(1);
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
}

void CallLock::unlock() {
  if (--depth_ > 0) return;
  owner_.store(0, std::memory_order_relaxed);
  held_.store(0, std::memory_order_release);
  held_.notify_one();
}

// The forking thread is the child's only one and keeps its pthread_self().
void CallLock::ForgetOtherThreads() {
  if (pthread_equal(owner_.load(std::memory_order_relaxed), pthread_self())) return;
  owner_.store(0, std::memory_order_relaxed);
  depth_ = 0;
  held_.store(0, std::memory_order_relaxed);
}

}  // namespace kestrel
