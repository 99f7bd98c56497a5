// SPDX-License-Identifier: MIT
#ifndef KESTREL_TOOLS_COMMANDS_H
#define KESTREL_TOOLS_COMMANDS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::cli {

struct Options {
  bool json = false;
  bool machine = false;  // -m: gpus' quoted machine-readable lines
  bool record = false;
  bool deleteVariables = false;  // --delete: the dynamic report may delete
  bool thisHost = false;         // --this-host: write this host's variables under another root
  bool quiet = false;
  std::optional<std::string> output;
  std::optional<std::string> address;  // -s: one GPU, as the listing writes its address
  std::optional<int> index;            // --index: one GPU, the N of its "GFXN_" keys
  std::optional<std::string> expect;   // --expect: the policy file of check and metrics
  bool strict = false;                 // --strict: check fails on a fact it cannot read
  std::vector<std::string> arguments;
};

// The options a command takes beyond --help and -q.
enum OptionFlag : unsigned {
  kJsonOption = 1,
  kRecordOption = 2,
  kOutputOption = 4,
  kDeleteOption = 8,  // a command that takes it deletes only when it is given
  kThisHostOption = 16,
  kSelectOption = 32,  // -s ADDRESS and --index N
  kMachineOption = 64,
  kExpectOption = 128,
  kStrictOption = 256,
  kExpectRequired = 512,  // --expect must be given
};

// What must hold for a command to answer, and when it is checked.
enum class Needs {
  kNothing,
  kMachine,           // the root opens and sys/bus/pci/devices/ can be read: checked first
  kMachineWhenEmpty,  // the same, checked by the command only when its answer is empty
  kMachineAtOpen,     // the same, checked by the command as it opens its one connection
};

struct Command {
  const char* name;
  const char* usage;     // options and arguments after the name
  const char* summary;   // one or more lines for --help
  unsigned options;      // OptionFlag bits
  const char* argument;  // the one argument it takes ("DIR"), or null
  Needs needs;
  bool boardGated;  // empty on a board that is not known
  int (*run)(const Options& options);
};

// Every command of the program, in the order --help lists them.
const std::vector<Command>& Commands();
// The command of that name, or null.
const Command* FindCommand(std::string_view name);

}  // namespace kestrel::cli

#endif
