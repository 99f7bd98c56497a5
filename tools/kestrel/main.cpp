// kestrel: prints what the Kestrel library reports about this machine.

#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace {

using kestrel::cli::Command;
using kestrel::cli::Commands;
using kestrel::cli::Options;

constexpr int kUsageError = 2;

void PrintHelp(std::FILE* out) {
  std::fputs(
      "usage: kestrel COMMAND [OPTIONS]\n"
      "\n"
      "Reports on the discrete GPUs of this machine, as the Kestrel library sees them.\n"
      "Reports print one \"key<TAB>value\" line per entry, in key order (backslash, tab,\n"
      "line feed and carriage return escaped); --json prints one JSON object instead.\n"
      "On a board that is not known, every report is empty.\n"
      "\n"
      "Commands:\n",
      out);
  for (const Command& command : Commands()) {
    std::fprintf(out, "  %s %s\n", command.name, command.usage);
    std::string summary = command.summary;
    for (std::size_t start = 0; start < summary.size();) {
      const std::size_t end = summary.find('\n', start);
      std::fprintf(out, "      %s\n", summary.substr(start, end - start).c_str());
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  std::fputs(
      "\n"
      "Environment:\n"
      "  KESTREL_FSROOT  read the machine from this directory instead of /\n",
      out);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "kestrel: %s\nTry 'kestrel --help'.\n", message.c_str());
  return kUsageError;
}

const Command* FindCommand(const char* name) {
  for (const Command& command : Commands()) {
    if (std::strcmp(command.name, name) == 0) return &command;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("no command given");
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    PrintHelp(stdout);
    return 0;
  }
  const Command* command = FindCommand(argv[1]);
  if (command == nullptr) return UsageError("unknown command '" + first + "'");
  Options options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp(stdout);
      return 0;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--record" && command->takesRecord) {
      options.record = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option '" + arg + "' for '" + first + "'");
    } else {
      options.arguments.push_back(arg);
    }
  }
  if (options.arguments.size() != command->arguments) {
    return UsageError("'" + first + "' takes " + std::to_string(command->arguments) +
                      " argument(s)");
  }
  return command->run(options);
}
