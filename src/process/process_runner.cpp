// SPDX-License-Identifier: MIT
#include "process/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "locks/spawn_window.h"
#include "process/child_process.h"
#include "process/command_search.h"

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

// One shell command and the read end of its output. Finish() (or leaving it)
// waits for the command, or stops it, so nothing is left running, whatever
// the reader did.
class ShellCommand {
 public:
  ShellCommand(const char* line, const Deadline& deadline, bool cLocale) : deadline_(deadline) {
    Start(line, cLocale);
  }
  ~ShellCommand() { Finish(); }
  ShellCommand(const ShellCommand&) = delete;
  ShellCommand& operator=(const ShellCommand&) = delete;

  bool Started() const { return child_ > 0; }

  // Hands every chunk of output to `sink`, the first `cap` bytes of it, until
  // the end of the output, the deadline or a read error; true at the end of
  // the output. The deadline is looked at before every read, since a command
  // that keeps printing always has output ready.
  template <typename Sink>
  bool ReadToEnd(Sink&& sink, std::size_t cap) {
    char buffer[4096];
    std::size_t kept = 0;
    for (;;) {
      const int remaining = deadline_.RemainingMilliseconds();
      if (remaining == 0) return false;
      pollfd ready{output_, POLLIN, 0};
      const int polled = poll(&ready, 1, remaining);
      if (polled == 0) return false;
      if (polled < 0 && errno != EINTR) return false;
      if (polled < 0) continue;
      const ssize_t got = read(output_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) return readToEnd_ = true;
      const std::size_t take = std::min(static_cast<std::size_t>(got), cap - kept);
      if (take < static_cast<std::size_t>(got)) capped_ = true;
      if (take > 0) sink(std::string_view(buffer, take));
      kept += take;
    }
  }

  // Waits for the command (or stops it) and reaps it; what the run was.
  CommandRun Finish() {
    CommandRun run;
    run.started = child_ > 0;
    run.whole = readToEnd_ && !capped_;
    if (child_ > 0) {
      if (!readToEnd_ || !WaitForExit(child_, deadline_)) StopGroup(child_);
      Reap(child_);
      child_ = -1;
    }
    if (output_ >= 0) close(output_);
    output_ = -1;
    return run;
  }

 private:
  void Start(const char* line, bool cLocale) {
    // A command that shares a deadline that has passed has no time to run.
    if (deadline_.RemainingMilliseconds() == 0) return;
    // Made before any descriptor, so a failed allocation leaks none.
    const ChildEnvironment environment(cLocale);
    const std::lock_guard window(SpawnWindow());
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

  const Deadline deadline_;
  int output_ = -1;
  pid_t child_ = -1;
  bool readToEnd_ = false;
  bool capped_ = false;
};

}  // namespace

void RunCommandLine(const char* line) {
  ShellCommand command(line, Deadline(CommandDeadline()), false);
  // The whole output is drained into nothing: no cap to reach.
  if (command.Started()) command.ReadToEnd([](std::string_view) {}, SIZE_MAX);
}

CommandRun ReadCommandOutput(const char* line, std::string& output, const ReadOptions& options) {
  ShellCommand command(line, options.deadline, options.cLocale);
  if (command.Started()) {
    command.ReadToEnd([&](std::string_view bytes) { output += bytes; }, options.outputCap);
  }
  return command.Finish();
}

CommandRun ReadCommandPieces(const char* line, const PieceHandler& handler,
                             const ReadOptions& options) {
  ShellCommand command(line, options.deadline, options.cLocale);
  if (command.Started()) {
    PieceSplitter pieces(handler);
    command.ReadToEnd([&](std::string_view bytes) { pieces.Feed(bytes); }, options.outputCap);
    pieces.Finish();
  }
  return command.Finish();
}

}  // namespace kestrel
