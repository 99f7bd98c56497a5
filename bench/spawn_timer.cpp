// SPDX-License-Identifier: MIT
// Times two commands against each other as whole processes, for bench/run.sh:
//   kestrel-bench-spawn PAIRS [NAME=VALUE...] COMMAND [ARGS...] -- [NAME=VALUE...] COMMAND
//   [ARGS...]
// Each command is started straight with posix_spawnp (no shell, no `env`),
// with this environment plus the NAME=VALUE words before it, its output sent
// to /dev/null. The pairs alternate which command runs first, after one
// untimed run of each; prints the medians in nanoseconds and their ratio:
//   first NS second NS ratio R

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
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::vector<char*> argv;  // ends with nullptr
  std::vector<char*> envp;  // ends with nullptr
};

bool IsAssignment(const char* word) {
  const char* equals = std::strchr(word, '=');
  return equals != nullptr && equals != word;
}

// This process's environment with `assignments` in place of the same names.
std::vector<char*> Environment(const std::vector<char*>& assignments) {
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::size_t length = std::strcspn(*entry, "=") + 1;
    const bool replaced = std::ranges::any_of(
        assignments, [&](const char* word) { return std::strncmp(word, *entry, length) == 0; });
    if (!replaced) envp.push_back(*entry);
  }
  envp.insert(envp.end(), assignments.begin(), assignments.end());
  envp.push_back(nullptr);
  return envp;
}

Command Parse(char** words, char** end) {
  std::vector<char*> assignments;
  while (words != end && IsAssignment(*words)) assignments.push_back(*words++);
  Command command{{words, end}, Environment(assignments)};
  command.argv.push_back(nullptr);
  return command;
}

long long Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Nanoseconds from the spawn to the exit; exits when the command fails.
long long Run(const Command& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const long long start = Now();
  pid_t child;
  const int error = posix_spawnp(&child, command.argv[0], &actions, nullptr, command.argv.data(),
                                 command.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (error == 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  const long long elapsed = Now() - start;
  if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "kestrel-bench-spawn: %s failed (%s)\n", command.argv[0],
                 error != 0 ? std::strerror(error) : "exit status");
    std::exit(1);
  }
  return elapsed;
}

long long Median(std::vector<long long> values) {
  std::ranges::sort(values);
  return values[(values.size() - 1) / 2];
}

}  // namespace

int main(int argc, char** argv) {
  char** const end = argv + argc;
  char** const split = std::find(argv + 1, end, std::string("--"));
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 0;
  if (pairs < 1 || split == end || split - argv < 3 || end - split < 2) {
    std::fprintf(stderr,
                 "usage: %s PAIRS [NAME=VALUE...] COMMAND [ARGS...] -- "
                 "[NAME=VALUE...] COMMAND [ARGS...]\n",
                 argv[0]);
    return 2;
  }
  const Command first = Parse(argv + 2, split);
  const Command second = Parse(split + 1, end);
  if (first.argv.size() < 2 || second.argv.size() < 2) {
    std::fprintf(stderr, "%s: a command is missing\n", argv[0]);
    return 2;
  }
  Run(first);  // untimed: the loader and the page cache settle
  Run(second);
  std::vector<long long> firstTimes;
  std::vector<long long> secondTimes;
  for (int pair = 0; pair < pairs; ++pair) {
    if (pair % 2 == 0) {
      firstTimes.push_back(Run(first));
      secondTimes.push_back(Run(second));
    } else {
      secondTimes.push_back(Run(second));
      firstTimes.push_back(Run(first));
    }
  }
  const long long a = Median(firstTimes);
  const long long b = Median(secondTimes);
  std::printf("first %lld second %lld ratio %.3f\n", a, b, static_cast<double>(a) / b);
  return 0;
}
