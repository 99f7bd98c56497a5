// SPDX-License-Identifier: MIT
// The reports on this machine's real sysfs against the floor (floor_reads.h),
// over the bench's own build in which every PCI device counts as a discrete
// GPU. The board gate needs a board of the table: bench/run.sh runs this in a
// private mount namespace whose /sys/class holds one.

#include <benchmark/benchmark.h>
#include <kestrel/kestrel.h>
#include <stdlib.h>
#include <unistd.h>

#include "floor_reads.h"
#include "report_calls.h"

namespace {

using kestrel::bench::kReportCalls;

void Library(benchmark::State& state, void (*report)()) {
  setenv("KESTREL_FSROOT", "/", 1);
  StatisticsDictionary first = gpustatistics_get_static_statistics();
  const bool any = StatisticsDictionaryGetCount(first) > 0;
  StatisticsDictionaryRelease(first);
  if (!any) {
    state.SkipWithError("no GPU reported: no board of the table, or no PCI device");
    return;
  }
  for (auto _ : state) report();
}

void Floor(benchmark::State& state, void (*floor)(const kestrel::bench::Floor&)) {
  const kestrel::bench::Floor rules{
      .root = "",
      .lookFirst = false,
      .everyDeviceAGpu = true,
      .firmwareNodes = access("/sys/firmware/devicetree/base", F_OK) == 0,
  };
  for (auto _ : state) floor(rules);
}

BENCHMARK_CAPTURE(Library, Static, kReportCalls[0].run);
BENCHMARK_CAPTURE(Floor, Static, kestrel::bench::FloorStatic);
BENCHMARK_CAPTURE(Library, Firmware, kReportCalls[1].run);
BENCHMARK_CAPTURE(Floor, Firmware, kestrel::bench::FloorFirmware);
BENCHMARK_CAPTURE(Library, SSID, kReportCalls[2].run);
BENCHMARK_CAPTURE(Floor, SSID, kestrel::bench::FloorSSID);

}  // namespace
