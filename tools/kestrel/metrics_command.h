// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_METRICS_COMMAND_H
#define KESTREL_TOOLS_METRICS_COMMAND_H

#include "commands.h"

namespace kestrel::cli {

// `kestrel metrics [--output FILE]`: the board, each discrete GPU and its
// firmware versions as Prometheus info series; with --output, FILE is
// replaced atomically. 1, with a message, when FILE cannot be written.
int RunMetrics(const Options& options);

}  // namespace kestrel::cli

#endif
