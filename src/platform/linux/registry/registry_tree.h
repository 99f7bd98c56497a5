// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_REGISTRY_REGISTRY_TREE_H
#define KESTREL_PLATFORM_LINUX_REGISTRY_REGISTRY_TREE_H

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/linux/fs/fsroot.h"
#include "platform/values.h"

namespace kestrel::platform {

// A search goes at most this many directories below the entry...
inline constexpr int kMaxSearchDepth = 32;
// ...and looks at most at this many directory entries in all.
inline constexpr std::size_t kMaxSearchEntries = 65536;

// What the root entry of the device-tree plane is made from.
enum class RegistryRoot {
  kDeviceTree,  // sys/firmware/devicetree/base
  kDmi,         // sys/class/dmi/id: one property, "board-id", from board_name
};

// What the machine's root entry was found to be made from; the DMI table's
// folder is held open, so that its file is read without finding it again.
struct RegistrySource {
  RegistryRoot kind;
  std::optional<Directory> dmi;  // for kDmi
};

// The machine's root entry: the device tree where it exists, else the DMI
// table, else absent; failed when either could not be looked at.
ReadResult<RegistrySource> FindRegistryRoot(const FsRoot& root);

// A new data value of the first property named `key`: in the entry, then
// (when `recursive`) in its descendants, depth first in name order; absent
// when there is none. Symbolic links are never followed. The DMI table's
// "board-id" is read up to kMaxBoardIdBytes: a longer name is absent. Failed
// when a read on the way failed or the search met more than kMaxSearchEntries
// entries: what it did not see might have held the property.
ReadResult<PropertyValue> SearchRegistry(const FsRoot& root, const RegistrySource& entry,
                                         std::string_view key, bool recursive);

}  // namespace kestrel::platform

#endif
