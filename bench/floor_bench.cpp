// SPDX-License-Identifier: MIT
// The reports against "the floor": a plain reader that opens, reads and
// closes the same files with no library around it, on machines of 2 and 10
// discrete GPUs; and against "the safe floor", the same reader looking at
// each file's type (fstatat, no link followed) before it opens it, the least
// a reader that never opens a FIFO or a device node can do on a tree that is
// not sysfs. bench/run.sh runs them interleaved and prints the ratios.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <kestrel/kestrel.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_machine.h"

namespace {

namespace fs = std::filesystem;

// One machine per GPU count, made at first use and removed at exit.
class Machines {
 public:
  ~Machines() {
    for (const auto& [gpus, root] : roots_) fs::remove_all(root);
  }
  const std::string& Use(int gpus) {
    auto found = roots_.find(gpus);
    if (found == roots_.end()) {
      char scratch[] = "/tmp/kestrel-bench-XXXXXX";
      if (mkdtemp(scratch) == nullptr) std::abort();
      kestrel::bench::MakeMachine(scratch, gpus);
      found = roots_.emplace(gpus, scratch).first;
    }
    setenv("KESTREL_FSROOT", found->second.c_str(), 1);
    return found->second;
  }

 private:
  std::map<int, std::string> roots_;
};

Machines machines;

// ---- The floor ----------------------------------------------------------------

// Set by the safe floor's benchmarks.
bool lookFirst = false;

// False when the safe floor's look finds no regular file there.
bool MayOpen(const std::string& path) {
  struct stat st;
  return !lookFirst ||
         (fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode));
}

std::size_t ReadFile(const std::string& path) {
  if (!MayOpen(path)) return 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// The board gate, the listing and every device's class, as every report has
// them; answers the display controllers' directories.
std::vector<std::string> ListGpus(const std::string& root) {
  ReadFile(root + "/sys/class/dmi/id/board_name");
  const std::string devices = root + "/sys/bus/pci/devices/";
  std::vector<std::string> gpus;
  DIR* dir = opendir(devices.c_str());
  if (dir == nullptr) return gpus;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string device = devices + entry->d_name;
    char buffer[16];
    const std::string klass = device + "/class";
    if (!MayOpen(klass)) continue;
    const int fd = open(klass.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n >= 4 && buffer[2] == '0' && buffer[3] == '3') gpus.push_back(device);
  }
  closedir(dir);
  return gpus;
}

bool IsDiscrete(const std::string& device) { return !device.ends_with("0000:00:02.0"); }

void FloorStatic(const std::string& root) {
  for (const auto& gpu : ListGpus(root)) {
    if (!IsDiscrete(gpu)) continue;
    for (const char* file : {"/vendor", "/device", "/revision"}) ReadFile(gpu + file);
  }
  // A name already known still needs a look at the database to stay true.
  const int ids = open((root + "/usr/share/misc/pci.ids").c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  fstat(ids, &st);
  close(ids);
}

void FloorNodeFile(const std::string& root, const char* file) {
  for (const auto& gpu : ListGpus(root)) {
    if (IsDiscrete(gpu)) ReadFile(gpu + "/of_node/" + file);
  }
}

void FloorFirmware(const std::string& root) { FloorNodeFile(root, "ATY,EFIVersionROMB"); }
void FloorSSID(const std::string& root) { FloorNodeFile(root, "ATY,AsicSubSystemID"); }

// ---- The library ------------------------------------------------------------

void Static() { StatisticsDictionaryRelease(gpustatistics_get_static_statistics()); }
void Firmware() { StatisticsDictionaryRelease(getGPUFirmwareList()); }
void SSID() { benchmark::DoNotOptimize(get_SSID()); }

void Library(benchmark::State& state, void (*report)()) {
  machines.Use(static_cast<int>(state.range(0)));
  for (auto _ : state) report();
}

void Floor(benchmark::State& state, void (*floor)(const std::string&)) {
  const std::string& root = machines.Use(static_cast<int>(state.range(0)));
  lookFirst = false;
  for (auto _ : state) floor(root);
}

void SafeFloor(benchmark::State& state, void (*floor)(const std::string&)) {
  const std::string& root = machines.Use(static_cast<int>(state.range(0)));
  lookFirst = true;
  for (auto _ : state) floor(root);
  lookFirst = false;
}

BENCHMARK_CAPTURE(Library, Static, Static)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(Floor, Static, FloorStatic)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(SafeFloor, Static, FloorStatic)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(Library, Firmware, Firmware)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(Floor, Firmware, FloorFirmware)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(SafeFloor, Firmware, FloorFirmware)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(Library, SSID, SSID)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(Floor, SSID, FloorSSID)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(SafeFloor, SSID, FloorSSID)->Arg(2)->Arg(10);

}  // namespace
