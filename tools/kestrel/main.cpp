// SPDX-License-Identifier: MIT
// kestrel: prints what the Kestrel library reports about this machine.

#include <kestrel/version.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "help.h"
#include "machine_gate.h"
#include "output.h"

namespace {

using kestrel::cli::CommandLine;

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// Help and version are answered before the machine is looked at, so they work where it cannot be
// read. Only kRun leaves the switch, and from there on line.command is dereferenced without a null
// test: the parser must set it for that action.
int Run(const CommandLine& line) {
  switch (line.action) {
    case CommandLine::Action::kUsageError:
      // A command that is already known goes into the hint: an error after `gpus` suggests
      // 'kestrel gpus --help'.
      std::fprintf(stderr, "kestrel: %s; try 'kestrel%s%s --help'\n",
                   kestrel::cli::EscapeText(line.error).c_str(), line.command != nullptr ? " " : "",
                   line.command != nullptr ? line.command->name : "");
      return kUsageError;
    case CommandLine::Action::kHelp:
      if (line.command != nullptr) {
        kestrel::cli::PrintCommandHelp(*line.command, stdout);
      } else {
        kestrel::cli::PrintHelp(stdout);
      }
      return 0;
    case CommandLine::Action::kVersion:
      std::printf("kestrel %s\n", KESTREL_VERSION_STRING);
      return 0;
    case CommandLine::Action::kRun:
      break;
  }
  const auto& command = *line.command;
  if (command.needs == kestrel::cli::Needs::kMachine && !kestrel::cli::MachineReadable()) {
    return kFailed;
  }
  return command.run(line.options);
}

}  // namespace

int main(int argc, char** argv) {
  // The status is held back until the output is flushed, because a failed write turns even a 0
  // into kFailed.
  const int status = Run(kestrel::cli::ParseCommandLine(argc, argv));
  // Output is buffered: a full disk or a closed pipe shows only now.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kestrel: cannot write to standard output: %s\n", std::strerror(errno));
    return kFailed;
  }
  return status;
}
