// SPDX-License-Identifier: MIT
// The dynamic report and the firmware variable writes inside hosts that do
// what long-running programs do: ignore or reap SIGCHLD, run interval timers
// whose handler interrupts system calls, ignore SIGPIPE, close their standard
// streams, run without PATH or with empty or relative entries in it, run a
// UTF-8 locale, reach their process limit, or meet a tool that never stops
// printing. Each
// host runs in a child process of its own, on the type 1 sample machine with
// the fake tool, and must get what a calm host gets, or, where a listing
// could not list, keep both variables.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <kestrel/kestrel.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "process/command_deadline.h"
#include "process/process_runner.h"
#include "process_checks.h"
#include "scoped_root.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;
using Invocations = std::vector<std::vector<std::string>>;

constexpr const char* kSampleMachine = KESTREL_SOURCE_DIR "/examples/machines/type1-two-gpus";

// What one run of the host saw.
struct RunResult {
  bool ended = false;     // the child ran to its end
  std::string entries;    // the report's entry count
  long maxKilobytes = 0;  // the child's peak resident memory
  std::string log;
};

void Tick(int) {}

void ReapEveryChild(int) {
  const int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

// Installs `handler` for `signal` without SA_RESTART, so it interrupts the
// library's system calls.
void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void StartTimer(long microseconds) {
  Handle(SIGALRM, Tick);
  const itimerval timer{{0, microseconds}, {0, microseconds}};
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void StopTimer() {
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
}

// What a host must see.
enum class Expect {
  kAsCalm,       // what a calm host gets
  kNoTool,       // no `nvram` can be found: nothing runs, nothing changes
  kKept,         // a listing could not list: nothing is deleted
  kNothingRuns,  // no command can start: nothing changes, the log is empty
};

struct HostCondition {
  const char* name;
  void (*apply)();
  Expect expect;
  int runs;
  std::string gpurom = "Type1";  // the value GPUROM holds before the report
  bool needsRoot = false;        // it changes to another user
};

void PrintTo(const HostCondition& c, std::ostream* os) { *os << c.name; }

const HostCondition kCalm{"Calm", [] {}, Expect::kAsCalm, 1};

// A user with no processes of its own, so that its process limit is exact,
// and copies of what it must read where it may enter: the checkout that holds
// the sample machine and the fake tool may lie in a folder only its owner may
// enter (a home of mode 0700, a `mktemp -d` folder). The copies are made in
// the temporary folder beside the fake tool's store, and both are the user's.
class LoneUser {
 public:
  LoneUser() : uid_(UnheldUserId()) {
    std::string pattern = (fs::temp_directory_path() / "kestrel-lone-user-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    dir_ = pattern;
    fs::copy(kSampleMachine, Machine(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::copy(FakeNvram::ToolDir(), ToolDir(), fs::copy_options::recursive);
    GiveAway(dir_);
  }
  ~LoneUser() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  LoneUser(const LoneUser&) = delete;
  LoneUser& operator=(const LoneUser&) = delete;

  uid_t uid() const { return uid_; }
  fs::path Machine() const { return dir_ / "machine"; }
  fs::path ToolDir() const { return dir_ / "bin"; }
  // Makes `path` and everything below it the user's; false when it cannot.
  bool GiveAway(const fs::path& path) const {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(path, error)) {
      if (lchown(entry.path().c_str(), uid_, uid_) != 0) return false;
    }
    return !error && lchown(path.c_str(), uid_, uid_) == 0;
  }

 private:
  // A user id that no process holds now (as its real, effective, saved or
  // file system id), searched from one that depends on this process, so that
  // suites run together on one machine pick different ones.
  static uid_t UnheldUserId() {
    std::set<uid_t> held;
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
      std::ifstream status(process.path() / "status");
      for (std::string line; std::getline(status, line);) {
        unsigned ids[4];
        if (std::sscanf(line.c_str(), "Uid: %u %u %u %u", &ids[0], &ids[1], &ids[2], &ids[3]) ==
            4) {
          held.insert(std::begin(ids), std::end(ids));
        }
      }
    }
    uid_t uid = 54321 + static_cast<uid_t>(getpid()) % 4096;
    while (held.contains(uid)) ++uid;
    return uid;
  }

  uid_t uid_;
  fs::path dir_;
};

// The lone user of the test that runs, for its host processes.
const LoneUser* gLoneUser = nullptr;

// Becomes the lone user, who may reach only `processes` processes (this one
// included), with its copies of the machine and the fake tool; the fake
// tool's store becomes that user's.
void BecomeLoneUserWithProcessLimit(rlim_t processes) {
  const LoneUser& user = *gLoneUser;
  const std::string path = std::getenv("PATH");
  const std::string tools = FakeNvram::ToolDir();
  const std::string rest = path.starts_with(tools) ? path.substr(tools.size()) : ":" + path;
  setenv("PATH", (user.ToolDir().string() + rest).c_str(), 1);
  setenv("KESTREL_FSROOT", user.Machine().c_str(), 1);
  const rlimit limit{processes, processes};
  if (!user.GiveAway(std::getenv(fake_nvram::kStateVariable)) || setgroups(0, nullptr) != 0 ||
      setgid(user.uid()) != 0 || setuid(user.uid()) != 0 || setrlimit(RLIMIT_NPROC, &limit) != 0) {
    _exit(2);
  }
}

// PATH with empty entries before the fake tool's folder: the current folder,
// which holds a trap `nvram` and `grep`, if they were read as it.
void PathWithEmptyEntries() {
  const std::string path = ":" + FakeNvram::ToolDir() + "::" + std::getenv("PATH") + ":";
  setenv("PATH", path.c_str(), 1);
}

// PATH with relative entries first: the current folder and its bin/, which
// hold traps too.
void PathWithRelativeEntries() {
  const std::string path = ".:./bin:bin:" + FakeNvram::ToolDir() + ":" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
}

// The fake tool's folder alone: `nvram` is found, `grep` is not.
void PathWithoutGrep() { setenv("PATH", FakeNvram::ToolDir().c_str(), 1); }

void EndlessListing() {
  SetCommandDeadline(std::chrono::milliseconds(500));
  setenv(fake_nvram::kModeVariable, "endless", 1);
}

// In the child: the host's condition, then the report and both writes, then
// the outcome into `result`.
[[noreturn]] void RunAsHost(const HostCondition& condition, const std::string& result) {
  condition.apply();
  StatisticsDictionary report = gpustatistics_get_dynamic_statistics();
  ValidConfig(1);
  nvram_setfromto(4, 5);
  StopTimer();
  // The listing of an endless tool is drained up to its cap, so what it kept
  // stays bounded.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const char* log = StatisticsDictionaryGetValue(report, "GFX_RPR-log");
  const std::string text = std::to_string(StatisticsDictionaryGetCount(report)) + "\n" +
                           std::to_string(usage.ru_maxrss) + "\n" +
                           (log != nullptr ? log : "(no log)");
  StatisticsDictionaryRelease(report);
  const int fd = open(result.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool written =
      fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  _exit(written ? 0 : 1);
}

class HostConditions : public ::testing::TestWithParam<HostCondition> {
 protected:
  void SetUp() override {
    // Tools that must never run, where a search of the current directory
    // would find them.
    trap_ = nvram_.Dir() + "/trap";
    fs::create_directories(trap_ + "/bin");
    for (const char* tool : {"nvram", "grep", "bin/nvram", "bin/grep"}) {
      const std::string file = trap_ + "/" + tool;
      std::ofstream(file) << "#!/bin/sh\ntouch " << nvram_.Dir() << "/trap-ran\n";
      fs::permissions(file, fs::perms::owner_all);
    }
  }
  RunResult RunHost(const HostCondition& condition) {
    nvram_.Set("GPUROM", condition.gpurom);
    nvram_.Set("PSFU_STATUS", "1");
    nvram_.ClearInvocations();
    const std::string result = nvram_.Dir() + "/result";
    fs::remove(result);
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(trap_.c_str()) != 0) _exit(1);
      RunAsHost(condition, result);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult outcome;
    outcome.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(result, std::ios::binary);
    std::getline(in, outcome.entries);
    std::string kilobytes;
    std::getline(in, kilobytes);
    outcome.maxKilobytes = std::atol(kilobytes.c_str());
    outcome.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return outcome;
  }

  // Whether a host's run got what its condition expects, `calm` being what a
  // calm host got.
  bool AsExpected(const HostCondition& condition, const RunResult& calm, const RunResult& host) {
    if (!host.ended || host.entries != calm.entries) return false;
    // The calm log is "Type1 1 " and the update tool's part.
    const std::string toolPart = calm.log.substr(8);
    const Invocations invoked = nvram_.Invocations();
    const auto deleted = [&] {
      return std::any_of(invoked.begin(), invoked.end(),
                         [](const auto& argv) { return argv.size() > 1 && argv[1] == "-d"; });
    };
    switch (condition.expect) {
      case Expect::kAsCalm:
        return host.log == condition.gpurom + " 1 " + toolPart &&
               invoked == Invocations{{"nvram", "-p"},           {"nvram", "-p"},
                                      {"nvram", "-d", "GPUROM"}, {"nvram", "-d", "PSFU_STATUS"},
                                      {"nvram", "GPUROM=Type1"}, {"nvram", "GPUROM=v004v005"}} &&
               nvram_.Get("GPUROM") == "v004v005" && nvram_.Get("PSFU_STATUS") == std::nullopt;
      case Expect::kNoTool:
        return host.log == toolPart && invoked.empty() && nvram_.Get("GPUROM") == "Type1" &&
               nvram_.Get("PSFU_STATUS") == "1";
      case Expect::kKept:
        return !deleted() && host.log.size() <= 2 * kListingOutputCap + toolPart.size() &&
               host.maxKilobytes < 256 * 1024 && nvram_.Get("PSFU_STATUS") == "1";
      case Expect::kNothingRuns:
        return host.log.empty() && invoked.empty() && nvram_.Get("GPUROM") == "Type1" &&
               nvram_.Get("PSFU_STATUS") == "1";
    }
    return false;
  }

  FakeNvram nvram_;
  std::string trap_;

 private:
  ScopedFsRoot root_{kSampleMachine};
};

TEST_P(HostConditions, ReportAndWritesAsTheConditionExpects) {
  const HostCondition& condition = GetParam();
  std::optional<LoneUser> lone;
  if (condition.needsRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    gLoneUser = &lone.emplace();
  }
  const RunResult calm = RunHost(kCalm);
  ASSERT_TRUE(calm.ended);
  ASSERT_EQ(calm.log.substr(0, 8), "Type1 1 ");
  int asExpected = 0;
  for (int run = 0; run < condition.runs; ++run) {
    const RunResult host = RunHost(condition);
    const bool same = AsExpected(condition, calm, host);
    if (same) ++asExpected;
    EXPECT_TRUE(same) << "run " << run << ": " << host.entries << " entries, log \""
                      << host.log.substr(0, 200) << "\" (" << host.log.size() << " bytes)";
  }
  EXPECT_EQ(asExpected, condition.runs) << asExpected << " of " << condition.runs << " runs";
  EXPECT_FALSE(fs::exists(nvram_.Dir() + "/trap-ran"));
  EXPECT_TRUE(NoChildLeft());
  gLoneUser = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Host, HostConditions,
    ::testing::Values(
        HostCondition{"SigchldIgnored", [] { signal(SIGCHLD, SIG_IGN); }, Expect::kAsCalm, 10},
        HostCondition{"SigchldReapedInAHandler", [] { Handle(SIGCHLD, ReapEveryChild); },
                      Expect::kAsCalm, 10},
        HostCondition{"IntervalTimer200Microseconds", [] { StartTimer(200); }, Expect::kAsCalm, 30},
        HostCondition{"IntervalTimer1Millisecond", [] { StartTimer(1000); }, Expect::kAsCalm, 30},
        HostCondition{"IntervalTimer10Milliseconds", [] { StartTimer(10000); }, Expect::kAsCalm,
                      30},
        HostCondition{"ChattyToolSigpipeDefault",
                      [] {
                        signal(SIGPIPE, SIG_DFL);
                        setenv(fake_nvram::kModeVariable, "chatty", 1);
                      },
                      Expect::kAsCalm, 10},
        HostCondition{"ChattyToolSigpipeIgnored",
                      [] {
                        signal(SIGPIPE, SIG_IGN);
                        setenv(fake_nvram::kModeVariable, "chatty", 1);
                      },
                      Expect::kAsCalm, 10},
        HostCondition{"StandardDescriptorsClosed",
                      [] {
                        close(STDIN_FILENO);
                        close(STDOUT_FILENO);
                        close(STDERR_FILENO);
                      },
                      Expect::kAsCalm, 10},
        HostCondition{"PathUnset", [] { unsetenv("PATH"); }, Expect::kNoTool, 5},
        HostCondition{"PathEmpty", [] { setenv("PATH", "", 1); }, Expect::kNoTool, 5},
        HostCondition{"PathWithEmptyEntries", PathWithEmptyEntries, Expect::kAsCalm, 5},
        HostCondition{"PathWithRelativeEntries", PathWithRelativeEntries, Expect::kAsCalm, 5},
        // grep would call the listing binary and print no line of it.
        HostCondition{"Utf8LocaleAndAValueThatIsNotUtf8",
                      [] {
                        unsetenv("LC_ALL");
                        setenv("LANG", "C.UTF-8", 1);
                      },
                      Expect::kAsCalm, 5, "\xff\xfeType1"},
        HostCondition{"NvramWithoutGrep", PathWithoutGrep, Expect::kKept, 5},
        // The host reaps every child itself, so only the command's output
        // can tell that the lister died.
        HostCondition{"ListerCrashesWhileSigchldIgnored",
                      [] {
                        signal(SIGCHLD, SIG_IGN);
                        setenv(fake_nvram::kModeVariable, "crash", 1);
                      },
                      Expect::kKept, 3},
        HostCondition{"EndlessListing", EndlessListing, Expect::kKept, 2},
        HostCondition{"ProcessLimitReached", [] { BecomeLoneUserWithProcessLimit(1); },
                      Expect::kNothingRuns, 3, "Type1", true},
        HostCondition{"ProcessLimitLeavesTheShellNoFork", [] { BecomeLoneUserWithProcessLimit(2); },
                      Expect::kKept, 3, "Type1", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel::testing
