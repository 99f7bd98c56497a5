// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_COMMAND_LINE_H
#define KESTREL_TOOLS_COMMAND_LINE_H

#include <string>

#include "commands.h"

namespace kestrel::cli {

// What the command line asks for. Options may stand before or after the
// command; "--" ends the options, so an argument may start with "-".
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kUsageError;
  const Command* command = nullptr;  // null: none named (help is then the program's)
  Options options;
  std::string error;  // kUsageError: the fault, one line without the program's name
};

CommandLine ParseCommandLine(int argc, char** argv);

}  // namespace kestrel::cli

#endif
