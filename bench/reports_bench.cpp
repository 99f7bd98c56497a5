// SPDX-License-Identifier: MIT
// What a caller pays per report on a sample machine tree, and what a
// long-running caller's repeated board lookups cost.

#include <benchmark/benchmark.h>
#include <kestrel/kestrel.h>
#include <stdlib.h>

#include <string>

#include "stats/hex.h"

namespace {

void UseSample(const char* name) {
  const std::string root = std::string(KESTREL_SOURCE_DIR) + "/examples/machines/" + name;
  setenv("KESTREL_FSROOT", root.c_str(), 1);
}

// One report on a sample machine, released at once, as a caller would.
void RunReport(benchmark::State& state, const char* sample, StatisticsDictionary (*report)()) {
  UseSample(sample);
  for (auto _ : state) {
    StatisticsDictionary dictionary = report();
    benchmark::DoNotOptimize(StatisticsDictionaryGetCount(dictionary));
    StatisticsDictionaryRelease(dictionary);
  }
}
BENCHMARK_CAPTURE(RunReport, StaticReport, "type1-two-gpus", gpustatistics_get_static_statistics);
BENCHMARK_CAPTURE(RunReport, FirmwareList, "type2-two-gpus", getGPUFirmwareList);

void BM_GetSSID(benchmark::State& state) {
  UseSample("type1-two-gpus");
  for (auto _ : state) benchmark::DoNotOptimize(get_SSID());
}
BENCHMARK(BM_GetSSID);

// Every report starts with this lookup, which reads the registry each time.
void BM_GetBoardId(benchmark::State& state) {
  UseSample("devicetree-type3");
  for (auto _ : state) benchmark::DoNotOptimize(GetBoardId());
}
BENCHMARK(BM_GetBoardId);

void BM_HexStr(benchmark::State& state) {
  const std::string bytes(static_cast<std::size_t>(state.range(0)), '\x5a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestrel::hexStr(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             static_cast<std::int32_t>(bytes.size())));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HexStr)->Arg(4)->Arg(4096);

}  // namespace
