#ifndef KESTREL_PLATFORM_LINUX_REGISTRY_OBJECTS_H
#define KESTREL_PLATFORM_LINUX_REGISTRY_OBJECTS_H

#include <kestrel/platform.h>

#include <cstddef>
#include <map>
#include <mutex>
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
// live objects at once. Any thread may add, find and remove at any time; an
// object found stays valid until its own reference is given up.
class RegistryObjects {
 public:
  RegistryObjectRef Add(RegistryObject object);
  // The object, or null for a reference that is not live.
  const RegistryObject* Find(RegistryObjectRef ref) const;
  // Gives the reference up; unknown references are ignored.
  void Remove(RegistryObjectRef ref);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<RegistryObjectRef, RegistryObject> objects_;
  RegistryObjectRef next_ = 1;
};

}  // namespace kestrel::platform

#endif
