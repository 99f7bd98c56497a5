// SPDX-License-Identifier: MIT
// The reads a report makes of each PCI device on this machine's real sysfs,
// through the platform's reader and as the plain floor makes them.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>

#include "sysfs_reads.h"

namespace {

void Sysfs(benchmark::State& state, std::size_t (*reads)(std::size_t)) {
  setenv("KESTREL_FSROOT", "/", 1);
  for (auto _ : state) benchmark::DoNotOptimize(reads(SIZE_MAX));
}

BENCHMARK_CAPTURE(Sysfs, Library, kestrel::bench::PlatformReads);
BENCHMARK_CAPTURE(Sysfs, Floor, kestrel::bench::FloorReads);

}  // namespace
