// SPDX-License-Identifier: MIT
#ifndef KESTREL_PROCESS_CHILD_PROCESS_H
#define KESTREL_PROCESS_CHILD_PROCESS_H

#include <sys/types.h>

#include "process/command_deadline.h"

namespace kestrel {

// Starts the program at `path` in a process group of its own (so that it and
// everything it starts can be stopped together), with `argv` and `envp`. Its
// standard output is `output`, or /dev/null when `output` is negative; its
// standard error is /dev/null; its standard input is the caller's, or
// /dev/null where the caller has it closed. No other descriptor reaches it, and it starts with
// every signal at its default action and none blocked, whatever the host set. Answers 0 and sets
// `child`, or the error number of the failed start.
int SpawnInOwnGroup(const char* path, char* const argv[], char* const envp[], int output,
                    pid_t& child);

// Waits until `child` has ended (it is left unreaped, so its group id stays
// taken) or `deadline` has passed; true when it ended. A child that is gone
// (reaped by a SIGCHLD handler of the host, or never kept because the host
// ignores SIGCHLD) has ended.
bool WaitForExit(pid_t child, const Deadline& deadline);

// Stops the child's process group: SIGTERM, up to 1 s for the child to end,
// then SIGKILL for whatever of the group is left.
void StopGroup(pid_t child);

// Reaps `child`; it must have ended or be stopped. Waits for no other child;
// a child that the host reaped first (a SIGCHLD handler of its own, or SIGCHLD
// ignored) is left to it.
void Reap(pid_t child);

}  // namespace kestrel

#endif
