// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_REGISTRY_REGISTRY_OBJECTS_H
#define KESTREL_PLATFORM_LINUX_REGISTRY_REGISTRY_OBJECTS_H

#include <kestrel/platform.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/fork_safe_mutex.h"
#include "platform/linux/fs/fsroot.h"
#include "platform/linux/registry/registry_tree.h"

namespace kestrel::platform {

// A root entry of the registry, with the filesystem root it was opened in;
// or, without one, an entry that could not be read when it was opened.
struct RegistryRootEntry {
  RegistryRootEntry(std::optional<FsRoot> r, RegistrySource s)
      : root(std::move(r)), source(std::move(s)), failed(!root) {}
  std::optional<FsRoot> root;
  RegistrySource source;
  // Set once a read in it failed; any thread using the reference may set it.
  std::atomic<bool> failed;
};

// Answered for an entry when memory ran out opening it: failed, finding
// nothing, never live, so giving it up does nothing.
inline constexpr RegistryObjectRef kMemoryRanOutEntry = 0xffffffff;

// The references handed out: numbers that are never 0 (nor
// kMemoryRanOutEntry) and never name two live objects at once. Any thread may add, find and remove
// at any time; an object found stays valid until its own reference is given up.
class RegistryObjects {
 public:
  // A new entry (none for `root`: a failed one).
  RegistryObjectRef Add(std::optional<FsRoot> root, RegistrySource source);
  // A GPU's registry service: asked for before every property a report
  // reads, so it costs no allocation once a few have been live.
  RegistryObjectRef AddService();
  // The entry, or null for a reference that is not a live entry.
  RegistryRootEntry* Find(RegistryObjectRef ref);
  // Gives the reference up; unknown references are ignored.
  void Remove(RegistryObjectRef ref);
  std::size_t size() const;

 private:
  RegistryObjectRef NextFree();

  mutable ForkSafeMutex mutex_;
  std::map<RegistryObjectRef, RegistryRootEntry> objects_;
  std::vector<RegistryObjectRef> services_;  // the live service references
  RegistryObjectRef next_ = 1;
};

}  // namespace kestrel::platform

#endif
