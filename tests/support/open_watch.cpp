// SPDX-License-Identifier: MIT
#include "open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace kestrel::testing {

OpenWatch::OpenWatch(const std::string& path)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      watch_(fd_ < 0 ? -1 : inotify_add_watch(fd_, path.c_str(), IN_OPEN)) {}

OpenWatch::~OpenWatch() {
  if (fd_ >= 0) close(fd_);
}

int OpenWatch::Opens() const {
  alignas(inotify_event) char buffer[4096];
  int opens = 0;
  ssize_t n;
  while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->mask & IN_OPEN) ++opens;
      at += sizeof(inotify_event) + event->len;
    }
  }
  return opens;
}

}  // namespace kestrel::testing
