// SPDX-License-Identifier: MIT
#include "platform/linux/fs/open_observer.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/fork_safe_mutex.h"

namespace kestrel::platform {
namespace {

// The observer is process-wide; it is called under the lock, so a watcher
// sees one path at a time and is never called after it was replaced. The
// flag spares every read the lock and the path text while nobody watches.
struct WatchedOpens {
  ForkSafeMutex mutex;
  OpenObserver observer;
  std::atomic<bool> watching = false;
};

WatchedOpens& Watched() {
  static WatchedOpens watched;
  return watched;
}

}  // namespace

bool Watching() { return Watched().watching.load(std::memory_order_relaxed); }

void Notify(std::string_view rel) {
  WatchedOpens& watched = Watched();
  const std::lock_guard lock(watched.mutex);
  if (watched.observer) watched.observer(rel);
}

OpenObserver SetOpenObserver(OpenObserver observer) {
  WatchedOpens& watched = Watched();
  const std::lock_guard lock(watched.mutex);
  watched.watching = static_cast<bool>(observer);
  return std::exchange(watched.observer, std::move(observer));
}

}  // namespace kestrel::platform
