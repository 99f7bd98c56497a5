// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_PCI_NAMES_H
#define KESTREL_PLATFORM_LINUX_PCI_NAMES_H

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/linux/fsroot.h"
#include "platform/linux/unique_fd.h"

namespace kestrel::platform {

// A database file as it is now: a changed or replaced file is another.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  off_t size;
  std::int64_t modifiedNs;
  auto operator<=>(const FileIdentity&) const = default;
};

// Device names from the PCI ID database inside one root (the first of
// usr/share/misc/pci.ids and usr/share/hwdata/pci.ids there), for one
// connection: the database is opened at the first lookup and kept open
// until this goes. Names are searched in the memory-mapped file, never
// loaded whole, and kept in a small process-wide cache keyed by the file's
// identity, vendor and device, so repeated reports cost no search. No
// numeric fallback, no network, no hardware database. Used by one thread at
// a time; the cache is shared safely.
class DeviceNames {
 public:
  explicit DeviceNames(const FsRoot& root) : root_(root) {}
  // The device's name; none for a device the database does not name, or
  // without a usable database.
  std::optional<std::string> Lookup(std::uint16_t vendor, std::uint16_t device);
  // True when the database was there but could not be opened: no name was
  // found because none could be looked for.
  bool failed() const { return failed_; }

 private:
  const FsRoot& root_;
  bool opened_ = false;
  bool failed_ = false;
  UniqueFd fd_;
  FileIdentity identity_{};
};

// The database that DeviceNames reads in `root`: its path inside the root
// and a descriptor of it; absent when the root has no database.
struct IdDatabase {
  std::string path;
  UniqueFd fd;
};
ReadResult<IdDatabase> OpenIdDatabase(const FsRoot& root);

// A database is searched up to this size.
inline constexpr std::size_t kMaxIdDatabaseBytes = 64 * 1024 * 1024;

}  // namespace kestrel::platform

#endif
