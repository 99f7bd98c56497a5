// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_METRICS_COMMAND_H
#define KESTREL_TOOLS_METRICS_COMMAND_H

#include "commands.h"

namespace kestrel::cli {

// `kestrel metrics [--output FILE]`: the program's release, the board, each
// discrete GPU and its firmware versions as Prometheus info series; with
// --output, FILE ("-": standard output) is replaced atomically when it is
// missing or a regular file. 1, with a message, when FILE is not written.
int RunMetrics(const Options& options);

}  // namespace kestrel::cli

#endif
