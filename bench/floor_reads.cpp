// SPDX-License-Identifier: MIT
#include "floor_reads.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kestrel::bench {
namespace {

// False when the safe floor's look finds no regular file there.
bool MayOpen(const Floor& floor, const std::string& path) {
  struct stat st;
  return !floor.lookFirst ||
         (fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode));
}

// The bytes read, up to `size`; -1 when the file was not read.
ssize_t ReadFile(const Floor& floor, const std::string& path, char* buffer, std::size_t size) {
  if (!MayOpen(floor, path)) return -1;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = read(fd, buffer, size);
  close(fd);
  return n;
}

void ReadFile(const Floor& floor, const std::string& path) {
  char buffer[4096];
  ReadFile(floor, path, buffer, sizeof buffer);
}

bool IsDisplayController(const Floor& floor, const std::string& device) {
  char buffer[16];
  const ssize_t n = ReadFile(floor, device + "/class", buffer, sizeof buffer);
  return n >= 4 && (floor.everyDeviceAGpu || (buffer[2] == '0' && buffer[3] == '3'));
}

bool IsDiscrete(const Floor& floor, const std::string& device) {
  return floor.everyDeviceAGpu || !device.ends_with("0000:00:02.0");
}

// The board gate, the listing and every device's class, as every report has
// them; answers the discrete GPUs' directories.
std::vector<std::string> ListGpus(const Floor& floor) {
  ReadFile(floor, floor.root + "/sys/class/dmi/id/board_name");
  const std::string devices = floor.root + "/sys/bus/pci/devices/";
  std::vector<std::string> gpus;
  DIR* dir = opendir(devices.c_str());
  if (dir == nullptr) return gpus;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string device = devices + entry->d_name;
    if (IsDisplayController(floor, device) && IsDiscrete(floor, device)) gpus.push_back(device);
  }
  closedir(dir);
  return gpus;
}

void FloorNodeFile(const Floor& floor, const char* file) {
  for (const auto& gpu : ListGpus(floor)) {
    if (floor.firmwareNodes) ReadFile(floor, gpu + "/of_node/" + file);
  }
}

}  // namespace

void FloorStatic(const Floor& floor) {
  for (const auto& gpu : ListGpus(floor)) {
    for (const char* file : {"/vendor", "/device", "/revision"}) ReadFile(floor, gpu + file);
  }
  // A name already known still needs a look at the database to stay true.
  const int ids = open((floor.root + "/usr/share/misc/pci.ids").c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  fstat(ids, &st);
  close(ids);
}

void FloorFirmware(const Floor& floor) { FloorNodeFile(floor, "ATY,EFIVersionROMB"); }
void FloorSSID(const Floor& floor) { FloorNodeFile(floor, "ATY,AsicSubSystemID"); }

}  // namespace kestrel::bench
