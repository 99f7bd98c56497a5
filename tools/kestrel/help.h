// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_HELP_H
#define KESTREL_TOOLS_HELP_H

#include <cstdio>

#include "commands.h"

namespace kestrel::cli {

// The program's help: every command, the options, environment and exit statuses.
void PrintHelp(std::FILE* out);
// One command's usage and what it does.
void PrintCommandHelp(const Command& command, std::FILE* out);

}  // namespace kestrel::cli

#endif
