// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_FIRMWARE_GUARD_H
#define KESTREL_TOOLS_FIRMWARE_GUARD_H

#include <optional>
#include <string>

#include "commands.h"

namespace kestrel::cli {

// Why the command line may not run as given, or none: a command that deletes
// firmware variables needs --delete, and writing or deleting them while
// KESTREL_FSROOT names another machine than / needs --this-host, since the
// variables are always this host's. One line, without the program's name.
std::optional<std::string> FirmwareVariablesFault(const Command& command, const Options& options);

}  // namespace kestrel::cli

#endif
