#ifndef KESTREL_NVRAM_SPAWN_AND_WAIT_H
#define KESTREL_NVRAM_SPAWN_AND_WAIT_H

#include <string>
#include <vector>

namespace kestrel {

// Starts the program args[0] (args must not be empty), found through PATH, with exactly `args` as
// its argument vector and no shell in between, and waits for it to end. Its standard output goes to
// /dev/null; standard error and the environment are the caller's. A program that cannot be started
// is skipped. Exit status is ignored.
void SpawnAndWait(const std::vector<std::string>& args);

}  // namespace kestrel

#endif
