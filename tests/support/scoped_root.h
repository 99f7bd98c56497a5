// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_SCOPED_ROOT_H
#define KESTREL_TESTS_SCOPED_ROOT_H

#include <cstdlib>
#include <optional>
#include <string>

namespace kestrel::testing {

// KESTREL_FSROOT names `root` for the life of this object; what it named
// before (or its absence) comes back after.
class ScopedFsRoot {
 public:
  explicit ScopedFsRoot(const char* root) {
    if (const char* set = std::getenv("KESTREL_FSROOT")) saved_ = set;
    setenv("KESTREL_FSROOT", root, 1);
  }
  ~ScopedFsRoot() {
    if (saved_) {
      setenv("KESTREL_FSROOT", saved_->c_str(), 1);
    } else {
      unsetenv("KESTREL_FSROOT");
    }
  }
  ScopedFsRoot(const ScopedFsRoot&) = delete;
  ScopedFsRoot& operator=(const ScopedFsRoot&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace kestrel::testing

#endif
