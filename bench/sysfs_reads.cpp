// SPDX-License-Identifier: MIT
#include "sysfs_reads.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/linux/fsroot.h"

namespace kestrel::bench {
namespace {

// Reads the same four attributes of each PCI device in two ways, through FsRoot or with plain
// system calls, and sums the bytes so that the two can be compared. Both share this list and the
// `devices` limit, skip what they cannot open, and answer 0 when the listing fails.
constexpr const char* kFiles[] = {"class", "vendor", "device", "revision"};

}  // namespace

std::size_t PlatformReads(std::size_t devices) {
  using platform::FsRoot;
  const auto root = FsRoot::Open(FsRoot::Reads::kDevices);
  if (!root) return 0;
  const std::string listed = "sys/bus/pci/devices";
  const auto entries = root->ListDirectory(listed);
  if (!entries) return 0;
  std::size_t bytes = 0;
  for (const auto& entry : *entries) {
    // Tested before it is decremented: a limit of 2 stops at the third entry. A device that fails
    // to open still uses up one.
    if (devices-- == 0) break;
    const auto dir = root->OpenDirectory(listed + "/" + entry.name);
    if (!dir) continue;
    for (const char* file : kFiles) {
      if (const auto read = dir->ReadFile(file)) bytes += read->size();
    }
  }
  return bytes;
}

std::size_t FloorReads(std::size_t devices) {
  const std::string listed = "/sys/bus/pci/devices/";
  DIR* dir = opendir(listed.c_str());
  if (dir == nullptr) return 0;
  std::size_t bytes = 0;
  while (const dirent* entry = readdir(dir)) {
    // Comes before the limit check so that "." and ".." are not counted as devices.
    if (entry->d_name[0] == '.') continue;
    if (devices-- == 0) break;
    const std::string device = listed + entry->d_name + "/";
    for (const char* file : kFiles) {
      const int fd = open((device + file).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      close(fd);
      // A failed read gives -1, which the unsigned cast would turn into a huge count.
      if (n > 0) bytes += static_cast<std::size_t>(n);
    }
  }
  closedir(dir);
  return bytes;
}

}  // namespace kestrel::bench
