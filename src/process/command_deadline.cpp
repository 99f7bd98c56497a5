// SPDX-License-Identifier: MIT
#include "process/command_deadline.h"

#include <atomic>

namespace kestrel {
namespace {

// Keeps the process-wide command time limit in an atomic, so threads may set and read it at once,
// and measures what is left of a Deadline.
std::atomic<std::chrono::milliseconds::rep> deadlineMilliseconds{kCommandDeadline.count()};

}  // namespace

std::chrono::milliseconds CommandDeadline() {
  return std::chrono::milliseconds(deadlineMilliseconds.load());
}

void SetCommandDeadline(std::chrono::milliseconds deadline) {
  deadlineMilliseconds.store(deadline.count());
}

int Deadline::RemainingMilliseconds() const {
  const auto left = end_ - std::chrono::steady_clock::now();
  if (left <= left.zero()) return 0;
  // With 0.2 ms left this gives 1.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace kestrel
