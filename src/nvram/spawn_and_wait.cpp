#include "nvram/spawn_and_wait.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kestrel {

namespace {

// Owns the file actions for the length of a spawn.
class FileActions {
 public:
  FileActions() : ready_(posix_spawn_file_actions_init(&actions_) == 0) {}
  ~FileActions() {
    if (ready_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  // The child opens /dev/null itself, so no descriptor is ever made here.
  bool DiscardOutput() {
    return ready_ && posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null",
                                                      O_WRONLY, 0) == 0;
  }
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ready_;
};

void WaitForChild(pid_t child) {
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void SpawnAndWait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  FileActions actions;
  if (!actions.DiscardOutput()) return;
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], actions.Get(), nullptr, argv.data(), environ) != 0) return;
  WaitForChild(child);
}

}  // namespace kestrel
