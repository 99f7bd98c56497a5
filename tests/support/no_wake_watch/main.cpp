// SPDX-License-Identifier: MIT
// Runs a command on a machine holding every file that wakes a GPU, and says
// whether the command opened any (for tests of other languages' bindings,
// which cannot watch the platform's opens themselves):
//
//   no-wake-watch [--type2] COMMAND [ARGUMENT...]
//
// The machine (../waking_machine.h) is laid out in a temporary folder that
// KESTREL_FSROOT names for the command, which otherwise inherits this
// environment; --type2 gives it a type 2 board in the device tree instead of
// a type 1 board in DMI. Each waking file opened is named on standard error,
// then one line counts them and the reads of the awake NVIDIA GPU's
// information file. Exit status: 0 none opened, 1 one was, 2 the command
// failed or could not run, 3 a usage or set-up error.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "../fixture_tree.h"
#include "../open_watch.h"
#include "../waking_machine.h"

extern char** environ;

namespace {

using namespace kestrel::testing;

// The command's exit status, or -1 when it could not run or did not exit.
int Run(char** argv) {
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Watch(WakingBoard board, char** command) {
  FixtureTree tree;
  const WakingMachine machine = BuildWakingMachine(tree, board);
  OpenWatch waking(machine.waking);
  OpenWatch information(machine.awakeInformation);
  if (!waking.ok() || !information.ok()) {
    std::fprintf(stderr, "no-wake-watch: cannot watch the machine: %s\n", std::strerror(errno));
    return 3;
  }
  const int status = Run(command);
  const std::vector<std::string> opened = waking.Opened();
  for (const auto& path : opened) std::fprintf(stderr, "no-wake-watch: opened %s\n", path.c_str());
  std::fprintf(stderr,
               "no-wake-watch: %zu waking files opened, the awake information file read %d times\n",
               opened.size(), information.Opens());
  if (status != 0) {
    std::fprintf(stderr, "no-wake-watch: %s failed (status %d)\n", command[0], status);
    return 2;
  }
  return opened.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  WakingBoard board = WakingBoard::kDmiType1;
  if (argc > 1 && std::strcmp(argv[1], "--type2") == 0) {
    board = WakingBoard::kDeviceTreeType2;
    ++first;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: no-wake-watch [--type2] COMMAND [ARGUMENT...]\n");
    return 3;
  }
  try {
    return Watch(board, argv + first);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "no-wake-watch: %s\n", error.what());
    return 3;
  }
}
