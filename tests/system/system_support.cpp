#include "system_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "fake_nvram.h"
#include "platform/linux/fsroot.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

std::string TempBase() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// An unlinked file for a child's output: unlike a pipe, it never fills up.
int OutputFile() {
  std::string name = TempBase() + "/kestrel-output-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("mkostemp failed for " + name);
  unlink(name.c_str());
  return fd;
}

std::string ReadBack(int fd) {
  std::string text;
  char buffer[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

OpenLog::OpenLog() {
  previous_ = platform::SetOpenObserver([this](std::string_view path) {
    paths_.emplace_back(path);
    if (previous_) previous_(path);
  });
}

OpenLog::~OpenLog() { platform::SetOpenObserver(std::move(previous_)); }

Entries TakeEntries(StatisticsDictionary dictionary) {
  Entries entries;
  StatisticsDictionaryVisit(dictionary,
                            [&](const char* key, const char* value) { entries[key] = value; });
  StatisticsDictionaryRelease(dictionary);
  return entries;
}

ProgramResult RunProgram(const std::vector<std::string>& arguments,
                         const Environment& environment) {
  std::vector<std::string> argvText = arguments;
  std::vector<std::string> envText;
  for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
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
  if (spawned == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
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

std::string FakeToolPath() { return FakeNvram::ToolDir() + ":/usr/bin:/bin"; }

ScratchDir::ScratchDir() {
  std::string pattern = TempBase() + "/kestrel-system-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kestrel::testing
