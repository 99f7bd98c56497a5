// SPDX-License-Identifier: MIT
#include "platform/linux/resolved_dirs.h"

#include <mutex>
#include <utility>

namespace kestrel::platform {

// Keeps descriptors by path under one lock; Find lends one out, still owned here, or gives -1.
int ResolvedDirs::Find(std::string_view path) const {
  const std::lock_guard lock(mutex_);
  const auto found = dirs_.find(path);
  return found == dirs_.end() ? -1 : found->second.get();
}

bool ResolvedDirs::Keep(std::string_view path, UniqueFd& fd) {
  const std::lock_guard lock(mutex_);
  if (dirs_.size() >= kMaxKept) return false;
  // For a path already kept, try_emplace leaves fd unmoved, so the caller still owns it.
  return dirs_.try_emplace(std::string(path), std::move(fd)).second;
}

}  // namespace kestrel::platform
