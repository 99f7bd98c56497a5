// SPDX-License-Identifier: MIT
#include "locks/library_locks.h"

#include <pthread.h>

namespace kestrel {
namespace {

// Constant-initialised and never destroyed, so a host thread still calling
// while the process exits finds them intact.
constinit CallLock stateLock;
constinit CallLock commandLock;

void ForgetOtherThreadsInChild() {
  stateLock.ForgetOtherThreads();
  commandLock.ForgetOtherThreads();
}

// Registered while the library loads, before any call can hold either lock.
[[maybe_unused]] const int forkHandler =
    pthread_atfork(nullptr, nullptr, ForgetOtherThreadsInChild);

}  // namespace

CallLock& StateLock() { return stateLock; }
CallLock& CommandLock() { return commandLock; }

}  // namespace kestrel
