// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_PCI_PCI_NAMES_H
#define KESTREL_PLATFORM_LINUX_PCI_PCI_NAMES_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/fs/fsroot.h"
#include "platform/linux/fs/unique_fd.h"

namespace kestrel::platform {

// A database file as it is now: a changed or replaced file is another.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  off_t size;
  std::int64_t modifiedNs;
  std::int64_t changedNs;  // a rewrite in place that keeps the size and puts the time back
  auto operator<=>(const FileIdentity&) const = default;
};

// Device names from the PCI ID database inside one root (the first of
// usr/share/misc/pci.ids and usr/share/hwdata/pci.ids there), for one
// connection: at the first lookup the database's identity is learned
// without opening it, and names are kept in a small process-wide cache keyed
// by that identity, vendor and device, so repeated reports neither search
// nor open it. A name not in the cache opens the database (kept open until
// this goes) and searches it (SearchIdFile), never loading it whole. No
// numeric fallback, no network, no hardware database. Used by one thread at
// a time; the cache is shared safely.
class DeviceNames {
 public:
  explicit DeviceNames(const FsRoot& root) : root_(root) {}
  // The device's name; none for a device the database does not name, or
  // without a usable database.
  std::optional<std::string> Lookup(std::uint16_t vendor, std::uint16_t device);
  // True when the database was there but could not be looked at or opened,
  // or was rewritten during both searches of a lookup (see SearchIdFile): no
  // name was found because none could be looked for.
  bool failed() const { return failed_; }

 private:
  void Learn();
  bool Open();

  const FsRoot& root_;
  bool learned_ = false;
  bool failed_ = false;
  const char* path_ = nullptr;  // the database's path in the root; null: none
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

// A database is searched up to this size...
inline constexpr std::size_t kMaxIdDatabaseBytes = 64 * 1024 * 1024;
// ...read this much at a time.
inline constexpr std::size_t kIdPieceBytes = 64 * 1024;

// What a search of the database file found: the device's name or none, and
// the identity of the version of the file that answered; or that the file
// was rewritten during both searches of it, so that no version answered.
struct IdFileAnswer {
  std::optional<std::string> name;
  FileIdentity identity{};
  bool fileChanged = false;
};
// Searches the database `fd` (at most kMaxIdDatabaseBytes of it), reading
// the pieces the search looks at with pread. The file is never mapped: a
// file cut short or rewritten while it is searched (as `cp` over it does)
// cannot fault the process. A search answers only when the file's size,
// modification and change times are the same after it as before it (the
// kernel gives a write after a look at the times a time of its own) and
// every read came whole; otherwise it is searched once more, as it then is,
// and a second change makes the answer fileChanged.
IdFileAnswer SearchIdFile(int fd, std::uint16_t vendor, std::uint16_t device,
                          std::size_t pieceBytes = kIdPieceBytes);

// Called after each piece a search reads, with the piece's offset and the
// bytes asked for, so that a test can rewrite the file between two reads;
// empty: nothing is called.
using IdPieceHook = std::function<void(std::size_t offset, std::size_t count)>;
void SetIdPieceHook(IdPieceHook hook);

}  // namespace kestrel::platform

#endif
