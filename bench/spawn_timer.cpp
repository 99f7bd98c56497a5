// SPDX-License-Identifier: MIT
// Times two commands against each other as whole processes, for bench/run.sh:
//   kestrel-bench-spawn PAIRS [NAME=VALUE...] COMMAND [ARGS...] -- [NAME=VALUE...] COMMAND
//   [ARGS...]
// Each command is started straight with posix_spawnp (no shell, no `env`),
// with this environment plus the NAME=VALUE words before it, its output sent
// to /dev/null. The pairs alternate which command runs first, after one
// untimed run of each; prints the medians in nanoseconds and their ratio:
//   first NS second NS ratio R

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "whole_process.h"

namespace {

using kestrel::bench::ParseWholeProcess;
using kestrel::bench::RunWholeProcess;

long long Median(std::vector<long long> values) {
  std::ranges::sort(values);
  return values[(values.size() - 1) / 2];
}

}  // namespace

int main(int argc, char** argv) {
  char** const end = argv + argc;
  char** const split = std::find(argv + 1, end, std::string("--"));
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 0;
  if (pairs < 1 || split == end || split - argv < 3 || end - split < 2) {
    std::fprintf(stderr,
                 "usage: %s PAIRS [NAME=VALUE...] COMMAND [ARGS...] -- "
                 "[NAME=VALUE...] COMMAND [ARGS...]\n",
                 argv[0]);
    return 2;
  }
  const auto first = ParseWholeProcess(argv + 2, split);
  const auto second = ParseWholeProcess(split + 1, end);
  if (first.argv.size() < 2 || second.argv.size() < 2) {
    std::fprintf(stderr, "%s: a command is missing\n", argv[0]);
    return 2;
  }
  RunWholeProcess(first);  // untimed: the loader and the page cache settle
  RunWholeProcess(second);
  std::vector<long long> firstTimes;
  std::vector<long long> secondTimes;
  for (int pair = 0; pair < pairs; ++pair) {
    if (pair % 2 == 0) {
      firstTimes.push_back(RunWholeProcess(first));
      secondTimes.push_back(RunWholeProcess(second));
    } else {
      secondTimes.push_back(RunWholeProcess(second));
      firstTimes.push_back(RunWholeProcess(first));
    }
  }
  const long long a = Median(firstTimes);
  const long long b = Median(secondTimes);
  std::printf("first %lld second %lld ratio %.3f\n", a, b, static_cast<double>(a) / b);
  return 0;
}
