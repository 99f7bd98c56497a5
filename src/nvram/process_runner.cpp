// SPDX-License-Identifier: MIT
#include "nvram/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "nvram/child_process.h"
#include "nvram/command_search.h"

namespace kestrel {
namespace {

// Moves a descriptor off 0-2, where a host that closed its standard streams
// lets new ones land, and where the child's own streams go.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

// One shell command and the read end of its output. Leaving it waits for the
// command, or stops it, so nothing is left running, whatever the reader did.
class ShellCommand {
 public:
  explicit ShellCommand(const char* line) : deadline_(CommandDeadline()) { Start(line); }
  ~ShellCommand() {
    if (child_ > 0) {
      if (!readToEnd_ || !WaitForExit(child_, deadline_)) StopGroup(child_);
      Reap(child_);
    }
    if (output_ >= 0) close(output_);
  }
  ShellCommand(const ShellCommand&) = delete;
  ShellCommand& operator=(const ShellCommand&) = delete;

  bool Started() const { return child_ > 0; }

  // Hands every chunk of output to `sink` until the end of the output, the
  // deadline or a read error; true at the end of the output.
  template <typename Sink>
  bool ReadToEnd(Sink&& sink) {
    char buffer[4096];
    for (;;) {
      pollfd ready{output_, POLLIN, 0};
      const int polled = poll(&ready, 1, deadline_.RemainingMilliseconds());
      if (polled == 0) return false;
      if (polled < 0 && errno != EINTR) return false;
      if (polled < 0) continue;
      const ssize_t got = read(output_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) return readToEnd_ = true;
      sink(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
  }

 private:
  void Start(const char* line) {
    // Made before any descriptor, so a failed allocation leaks none.
    const ChildEnvironment environment;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    output_ = AboveStandardStreams(ends[0]);
    const int input = AboveStandardStreams(ends[1]);
    if (output_ >= 0 && input >= 0) {
      // argv[0] as popen gives it, so the shell names itself as it always did
      // in the messages that reach the update log.
      char name[] = "sh", option[] = "-c";
      char* const argv[] = {name, option, const_cast<char*>(line), nullptr};
      pid_t child = 0;
      if (SpawnInOwnGroup("/bin/sh", argv, environment.Get(), input, child) == 0) child_ = child;
    }
    // Only the child keeps the write end, so the output ends when it does.
    if (input >= 0) close(input);
  }

  Deadline deadline_;
  int output_ = -1;
  pid_t child_ = -1;
  bool readToEnd_ = false;
};

}  // namespace

void RunCommandLine(const char* line) {
  ShellCommand command(line);
  if (command.Started()) command.ReadToEnd([](std::string_view) {});
}

bool ReadCommandPieces(const char* line, const PieceHandler& handler) {
  ShellCommand command(line);
  if (!command.Started()) return false;
  PieceSplitter pieces(handler);
  const bool complete = command.ReadToEnd([&](std::string_view bytes) { pieces.Feed(bytes); });
  pieces.Finish();
  return complete;
}

}  // namespace kestrel
