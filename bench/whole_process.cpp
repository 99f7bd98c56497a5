// SPDX-License-Identifier: MIT
#include "whole_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns command words into argument and environment arrays, then times the command as a child
// process from spawn to exit. The arrays borrow their strings from the caller's words and from
// environ, so both must outlive the parsed command.
extern char** environ;

namespace kestrel::bench {
namespace {

bool IsAssignment(const char* word) {
  // A word such as "=x" has no name before the sign, so it counts as the command.
  const char* equals = std::strchr(word, '=');
  return equals != nullptr && equals != word;
}

// This process's environment with `assignments` in place of the same names.
std::vector<char*> Environment(const std::vector<char*>& assignments) {
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The length takes in the "=": for "PATH=/bin" it is 5, so "PATH=" is compared and an
    // assignment to "PATHS" doesn't replace it.
    const std::size_t length = std::strcspn(*entry, "=") + 1;
    const bool replaced = std::ranges::any_of(
        assignments, [&](const char* word) { return std::strncmp(word, *entry, length) == 0; });
    if (!replaced) envp.push_back(*entry);
  }
  envp.insert(envp.end(), assignments.begin(), assignments.end());
  envp.push_back(nullptr);
  return envp;
}

long long Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

}  // namespace

WholeProcess ParseWholeProcess(char** words, char** end) {
  std::vector<char*> assignments;
  while (words != end && IsAssignment(*words)) assignments.push_back(*words++);
  WholeProcess command{{words, end}, Environment(assignments)};
  // With no command left, argv holds just this nullptr, so callers can test for a size below 2.
  command.argv.push_back(nullptr);
  return command;
}

long long RunWholeProcess(const WholeProcess& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Actions run in the order added, so standard error follows standard output to /dev/null.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const long long start = Now();
  pid_t child;
  const int error = posix_spawnp(&child, command.argv[0], &actions, nullptr, command.argv.data(),
                                 command.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (error == 0) {
    // A signal can interrupt the wait before the child has ended.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  const long long elapsed = Now() - start;
  // A child killed by a signal fails WIFEXITED and so counts as failed too.
  if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (%s)\n", command.argv[0],
                 error != 0 ? std::strerror(error) : "exit status");
    std::exit(1);
  }
  return elapsed;
}

}  // namespace kestrel::bench
