// SPDX-License-Identifier: MIT
#ifndef KESTREL_PROCESS_COMMAND_DEADLINE_H
#define KESTREL_PROCESS_COMMAND_DEADLINE_H

#include <chrono>

namespace kestrel {

// How long an outside command may take from its start, output and exit
// included, before its process group is stopped.
inline constexpr std::chrono::milliseconds kCommandDeadline{30000};

// The time each command gets: kCommandDeadline unless a test set another.
std::chrono::milliseconds CommandDeadline();
// Tests only: gives later commands `deadline` instead (any thread).
void SetCommandDeadline(std::chrono::milliseconds deadline);

// A point on the monotonic clock, so a change of the wall clock moves no
// deadline.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds fromNow)
      : end_(std::chrono::steady_clock::now() + fromNow) {}
  // Whole milliseconds left, rounded up so a wait never spins; 0 once passed.
  int RemainingMilliseconds() const;

 private:
  std::chrono::steady_clock::time_point end_;
};

}  // namespace kestrel

#endif
