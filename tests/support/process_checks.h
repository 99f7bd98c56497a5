// SPDX-License-Identifier: MIT
#ifndef KESTREL_TESTS_SUPPORT_PROCESS_CHECKS_H
#define KESTREL_TESTS_SUPPORT_PROCESS_CHECKS_H

// What running outside commands must leave as it was: no child process and no
// file descriptor left over; and a way to make every new descriptor fail.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kestrel::testing {

// True when this process has no child, ended or running, that was not reaped.
inline bool NoChildLeft() {
  errno = 0;
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// The number of descriptors this process has open.
inline std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// True when no process of `group` is running. An ended one that nobody has
// reaped yet does not count: orphans wait for init, which may be slow to
// reap them, or (in some containers) never does.
inline bool NoProcessRunningInGroup(pid_t group) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // After the command name in parentheses: state, parent, group.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    pid_t itsGroup = 0;
    if (fields >> state >> parent >> itsGroup && itsGroup == group && state != 'Z') return false;
  }
  return true;
}

// While it lives, no new descriptor can be made (so no pipe for a command
// either): the soft limit sits at the lowest free descriptor number.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(lowestFree);
    rlimit limit = saved_;
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  ~DescriptorsExhausted() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace kestrel::testing

#endif
