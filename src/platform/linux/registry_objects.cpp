#include "platform/linux/registry_objects.h"

namespace kestrel::platform {

RegistryObjectRef RegistryObjects::Add(RegistryObject object) {
  // After a wrap-around, numbers still held are skipped.
  while (next_ == 0 || objects_.contains(next_)) ++next_;
  const RegistryObjectRef ref = next_++;
  objects_.emplace(ref, std::move(object));
  return ref;
}

const RegistryObject* RegistryObjects::Find(RegistryObjectRef ref) const {
  const auto found = objects_.find(ref);
  return found == objects_.end() ? nullptr : &found->second;
}

}  // namespace kestrel::platform
