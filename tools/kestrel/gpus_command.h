// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_GPUS_COMMAND_H
#define KESTREL_TOOLS_GPUS_COMMAND_H

#include "commands.h"

namespace kestrel::cli {

// `kestrel gpus`: a table of the display controllers with their report index,
// or with --json an array of one object per controller.
int RunGpus(const Options& options);

}  // namespace kestrel::cli

#endif
