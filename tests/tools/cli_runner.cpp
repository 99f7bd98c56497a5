/*
 * Runs the command-line program as a child process and collects its exit status and both output
 * streams. Each stream goes to an unnamed temporary file, which is read only after the child has
 * ended.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kestrel::testing {
namespace {

// Reads a whole file written by the child.
std::string Slurp(int fd) {
  std::string text;
  char buffer[4096];
  // The child wrote through a duplicate that shares this offset, so it stands at the end until
  // rewound.
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

int TemporaryFile() {
  char name[] = "/tmp/kestrel-cli-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // The open descriptor keeps the file alive, and nothing is left in /tmp if the test dies.
  unlink(name);
  return fd;
}

}  // namespace

CliResult RunCli(const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment) {
  std::vector<std::string> argvText = {KESTREL_CLI};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envText;
  for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  // These pointers reach into the strings, so both text vectors must be complete before this and
  // stay unchanged until the spawn.
  for (auto& a : argvText) argv.push_back(a.data());
  for (auto& e : envText) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  // Output goes to files rather than pipes, so a large output cannot block.
  const int out = TemporaryFile(), err = TemporaryFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  CliResult result;
  if (spawned == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal becomes 128 plus its number, so SIGKILL (9) gives 137; a failed spawn
    // leaves -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = Slurp(out);
  result.err = Slurp(err);
  close(out);
  close(err);
  return result;
}

}  // namespace kestrel::testing
