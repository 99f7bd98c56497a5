// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_SUPPORT_PROGRAM_RUNNER_H
#define KESTREL_TESTS_SUPPORT_PROGRAM_RUNNER_H

#include <map>
#include <string>
#include <vector>

namespace kestrel::testing {

struct ProgramResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

using Environment = std::map<std::string, std::string>;

// Runs the program argv[0] (found through this process's PATH when it has no
// "/") with exactly `environment` (nothing inherited), and waits for it.
ProgramResult RunProgram(const std::vector<std::string>& argv, const Environment& environment);
// The same with the built kestrel program.
ProgramResult RunKestrel(const std::vector<std::string>& arguments, const Environment& environment);
// The arguments that run `command` as its name alone would mean: the dynamic
// report also gets --delete --this-host, since it deletes only when told to
// and the tests' fake firmware variable store stands for this host's; check
// gets the shipped example policy.
std::vector<std::string> CommandArguments(const std::string& command);

}  // namespace kestrel::testing

#endif
