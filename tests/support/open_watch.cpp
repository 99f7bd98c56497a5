// SPDX-License-Identifier: MIT
#include "open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace kestrel::testing {

OpenWatch::OpenWatch(const std::vector<std::string>& paths)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  ok_ = fd_ >= 0;
  for (const auto& path : paths) {
    const int watch = fd_ < 0 ? -1 : inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    // One path that cannot be watched clears ok_ for good, while the remaining paths are still
    // added.
    if (watch < 0) ok_ = false;
    watched_[watch] = path;
  }
}

OpenWatch::~OpenWatch() {
  if (fd_ >= 0) close(fd_);
}

std::vector<std::string> OpenWatch::Opened() {
  alignas(inotify_event) char buffer[4096];
  std::vector<std::string> opened;
  ssize_t n;
  // The descriptor is non-blocking, so read fails once the queue is empty and ends the loop
  // instead of waiting for another open.
  while (fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->mask & IN_OPEN) {
        std::string path = watched_[event->wd];
        // `len` includes the zero padding after the name, so the name is appended as a C string.
        if (event->len > 0) path.append("/").append(event->name);
        opened.push_back(std::move(path));
      }
      at += sizeof(inotify_event) + event->len;
    }
  }
  return opened;
}

}  // namespace kestrel::testing
