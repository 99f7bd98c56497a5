// SPDX-License-Identifier: MIT
#ifndef KESTREL_PROCESS_SPAWN_AND_WAIT_H
#define KESTREL_PROCESS_SPAWN_AND_WAIT_H

#include <string>
#include <vector>

namespace kestrel {

// Starts the program args[0] (args must not be empty), looked up in the
// folders of CommandSearchFolders(), with exactly `args` as its argument
// vector and no shell in between, and waits for it to end, for at most
// CommandDeadline(); then its process group is stopped. Its standard output
// and error go to /dev/null; the environment is the caller's (PATH as
// searched). A program that cannot be started is skipped. Exit status is
// ignored.
void SpawnAndWait(const std::vector<std::string>& args);

}  // namespace kestrel

#endif
