// SPDX-License-Identifier: MIT
#include "process/spawn_and_wait.h"

#include <cerrno>

#include "process/child_process.h"
#include "process/command_search.h"

namespace kestrel {
namespace {

// The errors after which the next folder of the search is tried.
bool NotInThisFolder(int error) {
  return error == ENOENT || error == EACCES || error == ENOTDIR || error == ELOOP ||
         error == ENAMETOOLONG;
}

}  // namespace

void SpawnAndWait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  const ChildEnvironment environment;
  const Deadline deadline(CommandDeadline());
  for (const std::string& folder : CommandSearchFolders()) {
    const std::string program = folder + "/" + args[0];
    pid_t child = 0;
    const int failed = SpawnInOwnGroup(program.c_str(), argv.data(), environment.Get(), -1, child);
    if (failed == 0) {
      if (!WaitForExit(child, deadline)) StopGroup(child);
      Reap(child);
      return;
    }
    if (!NotInThisFolder(failed)) return;
  }
}

}  // namespace kestrel
