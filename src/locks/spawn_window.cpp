// SPDX-License-Identifier: MIT
#include "locks/spawn_window.h"

#include <pthread.h>

namespace kestrel {
namespace {

// Constant-initialised, and its destruction does nothing, so a host thread
// still calling while the process exits finds it intact.
constinit std::mutex window;

// Registered while the library loads, before the first command.
[[maybe_unused]] const int forkHandlers =
    pthread_atfork([] { window.lock(); }, [] { window.unlock(); }, [] { window.unlock(); });

}  // namespace

std::mutex& SpawnWindow() { return window; }

}  // namespace kestrel
