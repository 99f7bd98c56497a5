// SPDX-License-Identifier: MIT
// The reports against the floor and the safe floor (floor_reads.h) on
// machines of 2 and 10 discrete GPUs. bench/run.sh runs them interleaved and
// prints the ratios.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "bench_machine.h"
#include "floor_reads.h"
#include "report_calls.h"

namespace {

namespace fs = std::filesystem;

// One machine per GPU count, made at first use and removed at exit.
class Machines {
 public:
  ~Machines() {
    for (const auto& [gpus, root] : roots_) fs::remove_all(root);
  }
  // Builds the tree on the first request for a count and reuses it afterwards. The returned
  // reference stays valid as more machines are added, because std::map does not move its elements.
  const std::string& Use(int gpus) {
    auto found = roots_.find(gpus);
    if (found == roots_.end()) {
      char scratch[] = "/tmp/kestrel-bench-XXXXXX";
      // mkdtemp creates the folder, which MakeMachine needs to exist, and writes the final name
      // into scratch.
      if (mkdtemp(scratch) == nullptr) std::abort();
      kestrel::bench::MakeMachine(scratch, gpus);
      found = roots_.emplace(gpus, scratch).first;
    }
    // Set on every call, not just after building: a run with 2 GPUs may follow one with 10, and
    // the variable would still name the other tree.
    setenv("KESTREL_FSROOT", found->second.c_str(), 1);
    return found->second;
  }

 private:
  std::map<int, std::string> roots_;
};

Machines machines;

using kestrel::bench::kReportCalls;

// The report takes no arguments, so Use must select the tree first. It runs before the loop, which
// keeps building the machine out of the timing.
void Library(benchmark::State& state, void (*report)()) {
  machines.Use(static_cast<int>(state.range(0)));
  for (auto _ : state) report();
}

// everyDeviceAGpu and firmwareNodes keep their defaults, so the integrated graphics are left out
// and each discrete GPU's node file is read.
void ReadFloor(benchmark::State& state, void (*floor)(const kestrel::bench::Floor&),
               bool lookFirst) {
  const kestrel::bench::Floor rules{.root = machines.Use(static_cast<int>(state.range(0))),
                                    .lookFirst = lookFirst};
  for (auto _ : state) floor(rules);
}

void Floor(benchmark::State& state, void (*floor)(const kestrel::bench::Floor&)) {
  ReadFloor(state, floor, false);
}

void SafeFloor(benchmark::State& state, void (*floor)(const kestrel::bench::Floor&)) {
  ReadFloor(state, floor, true);
}

// The indexes follow the order of kReportCalls: 0 static, 1 firmware, 2 ssid. Reordering that
// table would pair a report with another report's floor.
BENCHMARK_CAPTURE(Library, Static, kReportCalls[0].run)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(Floor, Static, kestrel::bench::FloorStatic)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(SafeFloor, Static, kestrel::bench::FloorStatic)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(Library, Firmware, kReportCalls[1].run)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(Floor, Firmware, kestrel::bench::FloorFirmware)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(SafeFloor, Firmware, kestrel::bench::FloorFirmware)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(Library, SSID, kReportCalls[2].run)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(Floor, SSID, kestrel::bench::FloorSSID)->Arg(2)->Arg(10);
BENCHMARK_CAPTURE(SafeFloor, SSID, kestrel::bench::FloorSSID)->Arg(2)->Arg(10);

}  // namespace
