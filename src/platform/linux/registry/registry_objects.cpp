// SPDX-License-Identifier: MIT
#include "platform/linux/registry/registry_objects.h"

#include <algorithm>

namespace kestrel::platform {

// After a wrap-around, numbers still held are skipped. Few services are live
// at once, so looking through them is cheap.
RegistryObjectRef RegistryObjects::NextFree() {
  while (next_ == 0 || next_ == kMemoryRanOutEntry || objects_.contains(next_) ||
         std::find(services_.begin(), services_.end(), next_) != services_.end()) {
    ++next_;
  }
  return next_++;
}

RegistryObjectRef RegistryObjects::Add(std::optional<FsRoot> root, RegistrySource source) {
  const std::lock_guard lock(mutex_);
  const RegistryObjectRef ref = NextFree();
  objects_.try_emplace(ref, std::move(root), std::move(source));
  return ref;
}

RegistryObjectRef RegistryObjects::AddService() {
  const std::lock_guard lock(mutex_);
  const RegistryObjectRef ref = NextFree();
  services_.push_back(ref);
  return ref;
}

// A map's elements stay where they are while others come and go, so the
// pointer outlives the lock.
RegistryRootEntry* RegistryObjects::Find(RegistryObjectRef ref) {
  const std::lock_guard lock(mutex_);
  const auto found = objects_.find(ref);
  return found == objects_.end() ? nullptr : &found->second;
}

void RegistryObjects::Remove(RegistryObjectRef ref) {
  const std::lock_guard lock(mutex_);
  // Services are mostly given up last first.
  const auto service = std::find(services_.rbegin(), services_.rend(), ref);
  if (service != services_.rend()) {
    services_.erase(std::next(service).base());
    return;
  }
  objects_.erase(ref);
}

std::size_t RegistryObjects::size() const {
  const std::lock_guard lock(mutex_);
  return objects_.size() + services_.size();
}

}  // namespace kestrel::platform
