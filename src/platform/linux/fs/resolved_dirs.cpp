// SPDX-License-Identifier: MIT
#include "platform/linux/fs/resolved_dirs.h"

#include <mutex>
#include <utility>

namespace kestrel::platform {

// Keeps directory descriptors by path, each with a mark for holding links. One mutex covers every
// lookup and change, and no method removes or replaces an entry, so a descriptor from Find stays
// open while the object lives.
int ResolvedDirs::Find(std::string_view path) const {
  const std::lock_guard lock(mutex_);
  const auto found = dirs_.find(path);
  return found == dirs_.end() ? -1 : found->second.fd.get();
}

bool ResolvedDirs::Keep(std::string_view path, UniqueFd& fd) {
  const std::lock_guard lock(mutex_);
  // A full map answers false even for a path it holds; `fd` stays with the caller then too.
  if (dirs_.size() >= kMaxKept) return false;
  const auto [at, added] = dirs_.try_emplace(std::string(path));
  if (added) at->second.fd = std::move(fd);  // a path kept already leaves `fd` with the caller
  return added;
}

void ResolvedDirs::NoteLinks(std::string_view path) {
  const std::lock_guard lock(mutex_);
  if (const auto found = dirs_.find(path); found != dirs_.end()) found->second.holdsLinks = true;
}

bool ResolvedDirs::HoldsLinks(std::string_view path) const {
  const std::lock_guard lock(mutex_);
  const auto found = dirs_.find(path);
  return found != dirs_.end() && found->second.holdsLinks;
}

}  // namespace kestrel::platform
