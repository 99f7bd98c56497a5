#include "platform/linux/registry_objects.h"

namespace kestrel::platform {

RegistryObjectRef RegistryObjects::Add(RegistryObject object) {
  const std::lock_guard lock(mutex_);
  // After a wrap-around, numbers still held are skipped.
  while (next_ == 0 || objects_.contains(next_)) ++next_;
  const RegistryObjectRef ref = next_++;
  objects_.emplace(ref, std::move(object));
  return ref;
}

// A map's elements stay where they are while others come and go, so the
// pointer outlives the lock.
const RegistryObject* RegistryObjects::Find(RegistryObjectRef ref) const {
  const std::lock_guard lock(mutex_);
  const auto found = objects_.find(ref);
  return found == objects_.end() ? nullptr : &found->second;
}

void RegistryObjects::Remove(RegistryObjectRef ref) {
  const std::lock_guard lock(mutex_);
  objects_.erase(ref);
}

std::size_t RegistryObjects::size() const {
  const std::lock_guard lock(mutex_);
  return objects_.size();
}

}  // namespace kestrel::platform
