// SPDX-License-Identifier: MIT
#include "process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kestrel {
namespace {

constexpr std::chrono::milliseconds kTermGrace{1000};

// Owns the spawn attributes and file actions for the length of a start.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int Prepare(int output) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int failed = posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    failed = failed ? failed : posix_spawnattr_setpgroup(&attributes_, 0);
    failed = failed ? failed : posix_spawnattr_setsigmask(&attributes_, &none);
    failed = failed ? failed : posix_spawnattr_setsigdefault(&attributes_, &all);
    failed = failed ? failed : NullInputWhereClosed();
    // A library never writes to its host's standard error, nor lets its
    // commands do so.
    failed = failed ? failed
                    : posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null",
                                                       O_WRONLY, 0);
    if (output >= 0) {
      failed = failed ? failed : posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO);
    } else {
      failed = failed ? failed
                      : posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null",
                                                         O_WRONLY, 0);
    }
    return failed ? failed : posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
  }

  const posix_spawnattr_t* Attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }

 private:
  // A tool given no standard input would take the next file it opens for
  // one.
  int NullInputWhereClosed() {
    if (fcntl(STDIN_FILENO, F_GETFD) >= 0) return 0;
    return posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }

  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// Whether the child has ended, without reaping it.
bool HasEnded(pid_t child) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    return errno != EINTR;  // ECHILD: someone else reaped it, or nobody had to
  }
  return info.si_pid != 0;
}

void SleepMilliseconds(int milliseconds) {
  const timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&pause, nullptr);  // an interruption only checks earlier
}

}  // namespace

int SpawnInOwnGroup(const char* path, char* const argv[], char* const envp[], int output,
                    pid_t& child) {
  SpawnSetup setup;
  if (const int failed = setup.Prepare(output)) return failed;
  return posix_spawn(&child, path, setup.Actions(), setup.Attributes(), argv, envp);
}

bool WaitForExit(pid_t child, const Deadline& deadline) {
  // Polled rather than blocked on: no signal or handler of the host's is
  // needed, and the deadline holds whatever the host does with SIGCHLD.
  int pause = 1;
  while (!HasEnded(child)) {
    const int remaining = deadline.RemainingMilliseconds();
    if (remaining == 0) return false;
    SleepMilliseconds(std::min(pause, remaining));
    pause = std::min(pause * 2, 20);
  }
  return true;
}

void StopGroup(pid_t child) {
  kill(-child, SIGTERM);
  WaitForExit(child, Deadline(kTermGrace));
  // The unreaped child keeps the group id from being reused until now.
  kill(-child, SIGKILL);
}

void Reap(pid_t child) {
  while (waitpid(child, nullptr, 0) != child && errno == EINTR) {
  }
}

}  // namespace kestrel
