// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_CAPTURE_COMMAND_H
#define KESTREL_TOOLS_CAPTURE_COMMAND_H

#include "commands.h"

namespace kestrel::cli {

// `kestrel capture DIR`: copies what the platform reads into DIR and says
// what it made; 1, with a message, when DIR is not empty or cannot be made.
int RunCapture(const Options& options);

}  // namespace kestrel::cli

#endif
