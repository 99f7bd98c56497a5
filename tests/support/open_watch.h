// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_SUPPORT_OPEN_WATCH_H
#define KESTREL_TESTS_SUPPORT_OPEN_WATCH_H

#include <map>
#include <string>
#include <vector>

namespace kestrel::testing {

// Sees the opens of files and folders by anyone, whatever opened them, child
// processes included (inotify). A folder's watch sees it and the files
// directly in it opened.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : OpenWatch(std::vector<std::string>{path}) {}
  explicit OpenWatch(const std::vector<std::string>& paths);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  // Whether every path is watched.
  bool ok() const { return ok_; }
  // The number of opens seen since the last look.
  int Opens() { return static_cast<int>(Opened().size()); }
  // What was opened since the last look, a path per open ("folder/name" for
  // a file in a watched folder).
  std::vector<std::string> Opened();

 private:
  int fd_;
  bool ok_ = true;
  std::map<int, std::string> watched_;  // by watch descriptor
};

}  // namespace kestrel::testing

#endif
