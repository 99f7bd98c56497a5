// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_FS_RESOLVED_DIRS_H
#define KESTREL_PLATFORM_LINUX_FS_RESOLVED_DIRS_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/fork_safe_mutex.h"
#include "platform/linux/fs/unique_fd.h"

namespace kestrel::platform {

// Directories that a component-by-component walk reached, by their path from
// the root with no link in it, kept for one connection (and never longer: no
// descriptor stays in the host between calls), so that the folders every
// device's path shares are walked once. Each holds a descriptor, so only the
// first few are kept. Safe to use from several threads.
class ResolvedDirs {
 public:
  static constexpr std::size_t kMaxKept = 32;
  // The directory's descriptor, valid while this lives; -1 when not kept.
  int Find(std::string_view path) const;
  // Takes `fd` over when there is room; answers whether it did.
  bool Keep(std::string_view path, UniqueFd& fd);
  // Notes that the kept directory `path` holds a link (as sys/bus/pci/devices/
  // holds one per device), so that names in it are read as links first.
  void NoteLinks(std::string_view path);
  bool HoldsLinks(std::string_view path) const;

 private:
  struct Kept {
    UniqueFd fd;
    bool holdsLinks = false;
  };

  mutable ForkSafeMutex mutex_;
  std::map<std::string, Kept, std::less<>> dirs_;
};

}  // namespace kestrel::platform

#endif
