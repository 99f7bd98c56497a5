// SPDX-License-Identifier: MIT
// A small program for bench/run.sh: makes a bench machine, or runs one report
// a number of times and prints the heap allocations it made, so that the
// script can count system calls (strace) and allocations per report.
//   kestrel-bench-probe make DIR GPUS
//   KESTREL_FSROOT=DIR kestrel-bench-probe run static|firmware|ssid COUNT
// kestrel-bench-probe-every-gpu is the same over the bench's own build in
// which every PCI device counts as a GPU, for real sysfs.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "bench_machine.h"
#include "report_calls.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);

namespace {

std::atomic<long> allocations = 0;

}  // namespace

// Every allocation of the process passes here, operator new's included.
extern "C" void* malloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "make") {
    kestrel::bench::MakeMachine(argv[2], std::atoi(argv[3]));
    return 0;
  }
  if (argc != 4 || std::string(argv[1]) != "run") {
    std::fprintf(stderr, "usage: %s make DIR GPUS | run static|firmware|ssid COUNT\n", argv[0]);
    return 2;
  }
  const auto call = std::ranges::find(kestrel::bench::kReportCalls, std::string_view(argv[2]),
                                      &kestrel::bench::ReportCall::name);
  if (call == std::end(kestrel::bench::kReportCalls)) {
    std::fprintf(stderr, "%s: no report %s\n", argv[0], argv[2]);
    return 2;
  }
  const long count = std::atol(argv[3]);
  const auto once = call->run;
  once();  // the first report fills the process-wide caches
  const long before = allocations.load();
  for (long i = 0; i < count; ++i) once();
  std::printf("allocations %ld\n", allocations.load() - before);
  return 0;
}
