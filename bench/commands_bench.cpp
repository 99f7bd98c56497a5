// SPDX-License-Identifier: MIT
// `kestrel metrics` and `kestrel facts` against `kestrel static` as whole
// processes, on the machine tree that KESTREL_FSROOT names (bench/run.sh
// gives the largest real capture, then the bench machine of 10 GPUs): each
// iteration runs the command and `kestrel static`, alternating which goes
// first, and times the command; the counter "ratio" is the command's time
// over static's, "static_us" static's mean. `kestrel static` against itself
// shows the noise of the pairing.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "whole_process.h"

namespace {

using kestrel::bench::ParseWholeProcess;
using kestrel::bench::RunWholeProcess;

// posix_spawnp takes words it may not change as `char*`: these live as long
// as the process.
char program[] = KESTREL_CLI;
char staticWord[] = "static";
char metricsWord[] = "metrics";
char factsWord[] = "facts";

kestrel::bench::WholeProcess Kestrel(char* command) {
  char* words[] = {program, command};
  return ParseWholeProcess(words, words + 2);
}

void VersusStatic(benchmark::State& state, char* command) {
  if (std::getenv("KESTREL_FSROOT") == nullptr) {
    state.SkipWithError("KESTREL_FSROOT names no machine tree");
    return;
  }
  const auto timed = Kestrel(command);
  const auto base = Kestrel(staticWord);
  RunWholeProcess(timed);  // untimed: the loader and the page cache settle
  RunWholeProcess(base);
  double timedTotal = 0;
  double baseTotal = 0;
  bool timedFirst = true;
  for (auto _ : state) {
    long long timedNs = 0;
    long long baseNs = 0;
    if (timedFirst) {
      timedNs = RunWholeProcess(timed);
      baseNs = RunWholeProcess(base);
    } else {
      baseNs = RunWholeProcess(base);
      timedNs = RunWholeProcess(timed);
    }
    timedFirst = !timedFirst;
    state.SetIterationTime(static_cast<double>(timedNs) / 1e9);
    timedTotal += static_cast<double>(timedNs);
    baseTotal += static_cast<double>(baseNs);
  }
  state.counters["ratio"] = timedTotal / baseTotal;
  state.counters["static_us"] = baseTotal / 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(VersusStatic, static, staticWord)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(VersusStatic, metrics, metricsWord)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(VersusStatic, facts, factsWord)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
