// SPDX-License-Identifier: MIT
#ifndef KESTREL_BENCH_WHOLE_PROCESS_H
#define KESTREL_BENCH_WHOLE_PROCESS_H

#include <vector>

namespace kestrel::bench {

// A command started straight with posix_spawnp: no shell, no `env`.
struct WholeProcess {
  std::vector<char*> argv;  // ends with nullptr
  std::vector<char*> envp;  // ends with nullptr
};

// The command of `words` up to `end`: the NAME=VALUE words before it go into
// this process's environment, in place of the same names.
WholeProcess ParseWholeProcess(char** words, char** end);

// Nanoseconds from the spawn to the exit, its output sent to /dev/null;
// ends this process, with a line on standard error, when the command fails,
// since a figure of a failed run means nothing.
long long RunWholeProcess(const WholeProcess& command);

}  // namespace kestrel::bench

#endif
