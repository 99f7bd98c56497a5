#ifndef KESTREL_PLATFORM_LINUX_REGISTRY_OBJECTS_H
#define KESTREL_PLATFORM_LINUX_REGISTRY_OBJECTS_H

#include <kestrel/platform.h>

#include <cstddef>
#include <map>
#include <variant>

#include "platform/linux/fsroot.h"
#include "platform/linux/registry_tree.h"

namespace kestrel::platform {

// A GPU's registry service: only ever asked whether it exists.
struct GpuService {};

// A root entry of the registry, with the filesystem root it was opened in.
struct RegistryRootEntry {
  FsRoot root;
  RegistryRoot kind;
};

using RegistryObject = std::variant<GpuService, RegistryRootEntry>;

// The references handed out: numbers that are never 0 and never name two
// live objects at once.
class RegistryObjects {
 public:
  RegistryObjectRef Add(RegistryObject object);
  // The object, or null for a reference that is not live.
  const RegistryObject* Find(RegistryObjectRef ref) const;
  // Gives the reference up; unknown references are ignored.
  void Remove(RegistryObjectRef ref) { objects_.erase(ref); }
  std::size_t size() const { return objects_.size(); }

 private:
  std::map<RegistryObjectRef, RegistryObject> objects_;
  RegistryObjectRef next_ = 1;
};

}  // namespace kestrel::platform

#endif
