// SPDX-License-Identifier: MIT
#ifndef KESTREL_LOCKS_SPAWN_WINDOW_H
#define KESTREL_LOCKS_SPAWN_WINDOW_H

#include <mutex>

namespace kestrel {

// Held from the making of a command's output pipe until the command alone
// has its write end. A host's fork in between would hand its child a copy,
// and the output would then not end before that child does. The host's fork
// waits for it: at most the time of one posix_spawn, never a command's run.
std::mutex& SpawnWindow();

}  // namespace kestrel

#endif
