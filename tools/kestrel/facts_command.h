// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_FACTS_COMMAND_H
#define KESTREL_TOOLS_FACTS_COMMAND_H

#include "commands.h"

namespace kestrel::cli {

// `kestrel facts`: one JSON object for inventory tools (Ansible's local
// facts): the release, the board, every display controller as `gpus --json`
// lists it with its vendor id, the firmware list and the ASIC subsystem
// identifier. Never runs the dynamic report; always 0 once it is written.
int RunFacts(const Options& options);

}  // namespace kestrel::cli

#endif
