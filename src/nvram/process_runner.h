// SPDX-License-Identifier: MIT
#ifndef KESTREL_NVRAM_PROCESS_RUNNER_H
#define KESTREL_NVRAM_PROCESS_RUNNER_H

#include "nvram/piece_splitter.h"

namespace kestrel {

// Both run `line` as `/bin/sh -c LINE`, as a read-mode pipe from the shell
// would, with the standard output on a pipe that the command's run reads to
// its end, so no tool dies of SIGPIPE. A command gets CommandDeadline() from
// its start: one that has not ended by then, or that left a process holding
// its output, has its process group stopped; what was read is kept. Exit
// status is ignored; signals the host takes interrupt nothing.

// Runs `line` and discards its output.
void RunCommandLine(const char* line);

// Hands every piece of `line`'s output to `handler`, then waits for the
// command. True when the output was read to its end; false when the command
// could not be started, or its output was cut short by the deadline or a read
// error.
bool ReadCommandPieces(const char* line, const PieceHandler& handler);

}  // namespace kestrel

#endif
