// SPDX-License-Identifier: MIT
#ifndef KESTREL_PROCESS_PROCESS_RUNNER_H
#define KESTREL_PROCESS_PROCESS_RUNNER_H

#include <cstddef>
#include <string>

#include "process/command_deadline.h"
#include "process/piece_splitter.h"

namespace kestrel {

// Both run `line` as `/bin/sh -c LINE`, as a read-mode pipe from the shell
// would, with the standard output on a pipe that the command's run reads to
// its end, so no tool dies of SIGPIPE. A command that has not ended by its
// deadline, or that left a process holding its output, has its process group
// stopped; what was read is kept. Signals the host takes interrupt nothing.
// The command's standard error is /dev/null: what it says there reaches
// neither the caller nor the host.

// Runs `line` and discards its output, for CommandDeadline() from its start.
void RunCommandLine(const char* line);

// The most of a variable listing's output that is read: a listing of a few
// variables takes a few hundred bytes.
inline constexpr std::size_t kListingOutputCap = std::size_t{1} << 20;
// The most of the update tool's report that goes into the log.
inline constexpr std::size_t kReportOutputCap = std::size_t{16} << 20;

struct ReadOptions {
  Deadline deadline{CommandDeadline()};  // shared by the commands it is given to
  // Output past it is read and dropped, so the command still runs to its end.
  std::size_t outputCap = kReportOutputCap;
  bool cLocale = false;  // the command gets LC_ALL=C
};

// How a command's run went.
struct CommandRun {
  bool started = false;
  // Its output ended before the deadline, and none was dropped.
  bool whole = false;
};

// Appends `line`'s output, up to the cap, to `output`, then waits for the
// command. Once the deadline has passed, nothing is started.
CommandRun ReadCommandOutput(const char* line, std::string& output,
                             const ReadOptions& options = {});

// Hands every piece of `line`'s output, up to the cap, to `handler`, then
// waits for the command. Once the deadline has passed, nothing is started.
CommandRun ReadCommandPieces(const char* line, const PieceHandler& handler,
                             const ReadOptions& options = {});

}  // namespace kestrel

#endif
