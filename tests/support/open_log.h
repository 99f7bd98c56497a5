// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_SUPPORT_OPEN_LOG_H
#define KESTREL_TESTS_SUPPORT_OPEN_LOG_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::testing {

// Records every path the platform opens (or tries to) while it lives, and
// hands each on to the observer installed before it.
class OpenLog {
 public:
  OpenLog();
  ~OpenLog();
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
  std::function<void(std::string_view)> previous_;
};

}  // namespace kestrel::testing

#endif
