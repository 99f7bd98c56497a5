#ifndef KESTREL_PLATFORM_LINUX_PCI_NAMES_H
#define KESTREL_PLATFORM_LINUX_PCI_NAMES_H

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/fsroot.h"

namespace kestrel::platform {

// The device's name in the PCI ID database inside `root` (the first of
// usr/share/misc/pci.ids and usr/share/hwdata/pci.ids there); none for a
// device the database does not name, or without a usable database. No
// numeric fallback, no network, no hardware database. The database is loaded
// on the first call for a root and kept until a call for another root.
std::optional<std::string> LookupDeviceName(const FsRoot& root, std::uint16_t vendor,
                                            std::uint16_t device);

// The database that LookupDeviceName loads for `root`: its path inside the
// root and a descriptor of it; none when the root has no database.
struct IdDatabase {
  std::string path;
  UniqueFd fd;
};
std::optional<IdDatabase> OpenIdDatabase(const FsRoot& root);

}  // namespace kestrel::platform

#endif
