#ifndef KESTREL_TOOLS_COMMANDS_H
#define KESTREL_TOOLS_COMMANDS_H

#include <string>
#include <vector>

namespace kestrel::cli {

struct Options {
  bool json = false;
  bool record = false;
  std::vector<std::string> arguments;
};

struct Command {
  const char* name;
  const char* usage;    // options and arguments after the name
  const char* summary;  // one or more lines for --help
  bool takesRecord;     // accepts --record
  std::size_t arguments;
  int (*run)(const Options& options);
};

// Every command of the program, in the order --help lists them.
const std::vector<Command>& Commands();

}  // namespace kestrel::cli

#endif
