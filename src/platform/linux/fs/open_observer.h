// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_FS_OPEN_OBSERVER_H
#define KESTREL_PLATFORM_LINUX_FS_OPEN_OBSERVER_H

#include <functional>
#include <string_view>

namespace kestrel::platform {

// Sees every path about to be opened for reading, relative to the root (for
// recording what the platform reads), and every link a Directory reads; a
// file is seen only once its type says it is a regular file. Empty: nobody watches. Answers the
// observer it replaces, so that a watcher can hand on to it and put it back. Called on the opening
// thread, one call at a time.
using OpenObserver = std::function<void(std::string_view path)>;
OpenObserver SetOpenObserver(OpenObserver observer);

// Whether an observer is set: while nobody watches, a read spares the lock
// and the path text.
bool Watching();
// Tells the observer, if any, of `rel`.
void Notify(std::string_view rel);

}  // namespace kestrel::platform

#endif
