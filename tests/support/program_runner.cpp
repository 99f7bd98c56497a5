// SPDX-License-Identifier: MIT
#include "program_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kestrel::testing {
namespace {

// A file in memory for a child's output: unlike a pipe, it never fills up.
int OutputFile() {
  // Close-on-exec keeps this descriptor itself out of the child; the copies dup2 makes there lack
  // the flag, so its output streams stay open.
  const int fd = memfd_create("kestrel-output", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  return fd;
}

std::string ReadBack(int fd) {
  std::string text;
  char buffer[4096];
  // The child wrote through a duplicate sharing this file offset, which therefore stands after its
  // last byte; without the rewind nothing would be read.
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& arguments,
                         const Environment& environment) {
  std::vector<std::string> argvText = arguments;
  std::vector<std::string> envText;
  for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  // Pointers are taken only once both string vectors are complete, since growing a vector moves
  // its strings and would leave earlier pointers dangling.
  for (auto& text : argvText) argv.push_back(text.data());
  for (auto& text : envText) envp.push_back(text.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  const int out = OutputFile();
  const int err = OutputFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ProgramResult result;
  // If the spawn fails, exitCode keeps its -1 and both outputs read back empty.
  if (spawned == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell's convention for a death by signal: SIGKILL, number 9, gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Read after the wait, when the child has finished writing.
  result.out = ReadBack(out);
  result.err = ReadBack(err);
  close(out);
  close(err);
  return result;
}

ProgramResult RunKestrel(const std::vector<std::string>& arguments,
                         const Environment& environment) {
  std::vector<std::string> argv = {KESTREL_CLI};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProgram(argv, environment);
}

std::vector<std::string> CommandArguments(const std::string& command) {
  if (command == "dynamic") return {command, "--delete", "--this-host"};
  // The shipped example policy, which loads on every machine.
  if (command == "check")
    return {command, "--expect", std::string(KESTREL_SOURCE_DIR) + "/tools/policy/example.yml"};
  return {command};
}

}  // namespace kestrel::testing
