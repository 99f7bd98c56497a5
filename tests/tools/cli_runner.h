#ifndef KESTREL_TESTS_TOOLS_CLI_RUNNER_H
#define KESTREL_TESTS_TOOLS_CLI_RUNNER_H

#include <map>
#include <string>
#include <vector>

namespace kestrel::testing {

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the built `kestrel` program with `arguments` and exactly the given
// environment (nothing inherited), and waits for it.
CliResult RunCli(const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment);

}  // namespace kestrel::testing

#endif
