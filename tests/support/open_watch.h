// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_SUPPORT_OPEN_WATCH_H
#define KESTREL_TESTS_SUPPORT_OPEN_WATCH_H

#include <string>

namespace kestrel::testing {

// Counts the opens of one file by anyone, whatever opened it (inotify).
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool ok() const { return watch_ >= 0; }
  // The opens seen since the last call.
  int Opens() const;

 private:
  int fd_;
  int watch_;
};

}  // namespace kestrel::testing

#endif
