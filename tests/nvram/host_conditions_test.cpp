// SPDX-License-Identifier: MIT
// The dynamic report and the firmware variable writes inside hosts that do
// what long-running programs do: ignore or reap SIGCHLD, run interval timers
// whose handler interrupts system calls, ignore SIGPIPE, close their standard
// streams, run without PATH. Each host runs in a child process of its own, on
// the type 1 sample machine with the fake tool, and must get what a calm host
// gets.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <kestrel/kestrel.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "process_checks.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;
using Invocations = std::vector<std::vector<std::string>>;

constexpr const char* kSampleMachine = KESTREL_SOURCE_DIR "/examples/machines/type1-two-gpus";

// What one run of the host saw.
struct RunResult {
  bool ended = false;   // the child ran to its end
  std::string entries;  // the report's entry count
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

struct HostCondition {
  const char* name;
  void (*apply)();
  bool pathless;  // no `nvram` can be found: nothing may run from the current directory
  int runs;
};

void PrintTo(const HostCondition& c, std::ostream* os) { *os << c.name; }

const HostCondition kCalm{"Calm", [] {}, false, 1};

// In the child: the host's condition, then the report and both writes, then
// the outcome into `result`.
[[noreturn]] void RunAsHost(const HostCondition& condition, const std::string& result) {
  condition.apply();
  StatisticsDictionary report = gpustatistics_get_dynamic_statistics();
  ValidConfig(1);
  nvram_setfromto(4, 5);
  StopTimer();
  const char* log = StatisticsDictionaryGetValue(report, "GFX_RPR-log");
  const std::string text = std::to_string(StatisticsDictionaryGetCount(report)) + "\n" +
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
    saved_root_ = std::getenv("KESTREL_FSROOT")
                      ? std::optional<std::string>(std::getenv("KESTREL_FSROOT"))
                      : std::nullopt;
    setenv("KESTREL_FSROOT", kSampleMachine, 1);
    // Tools that must never run, where a search of the current directory
    // would find them.
    trap_ = nvram_.Dir() + "/trap";
    fs::create_directory(trap_);
    for (const char* tool : {"nvram", "grep"}) {
      const std::string file = trap_ + "/" + tool;
      std::ofstream(file) << "#!/bin/sh\ntouch " << nvram_.Dir() << "/trap-ran\n";
      fs::permissions(file, fs::perms::owner_all);
    }
  }
  void TearDown() override {
    if (saved_root_) {
      setenv("KESTREL_FSROOT", saved_root_->c_str(), 1);
    } else {
      unsetenv("KESTREL_FSROOT");
    }
  }

  RunResult RunHost(const HostCondition& condition) {
    nvram_.Set("GPUROM", "Type1");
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
    outcome.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return outcome;
  }

  FakeNvram nvram_;
  std::string trap_;

 private:
  std::optional<std::string> saved_root_;
};

TEST_P(HostConditions, ReportAndWritesAsInACalmHost) {
  const RunResult calm = RunHost(kCalm);
  ASSERT_TRUE(calm.ended);
  ASSERT_EQ(calm.log.substr(0, 8), "Type1 1 ");
  const HostCondition& condition = GetParam();
  int asCalm = 0;
  for (int run = 0; run < condition.runs; ++run) {
    const RunResult host = RunHost(condition);
    bool same = host.ended && host.entries == calm.entries;
    if (condition.pathless) {
      same = same && host.log == calm.log.substr(8) && nvram_.Invocations().empty() &&
             nvram_.Get("GPUROM") == "Type1" && nvram_.Get("PSFU_STATUS") == "1";
    } else {
      same = same && host.log == calm.log &&
             nvram_.Invocations() ==
                 Invocations{{"nvram", "-p"},           {"nvram", "-p"},
                             {"nvram", "-d", "GPUROM"}, {"nvram", "-d", "PSFU_STATUS"},
                             {"nvram", "GPUROM=Type1"}, {"nvram", "GPUROM=v004v005"}} &&
             nvram_.Get("GPUROM") == "v004v005" && nvram_.Get("PSFU_STATUS") == std::nullopt;
    }
    if (same) ++asCalm;
    EXPECT_TRUE(same) << "run " << run << ": " << host.entries << " entries, log \"" << host.log
                      << "\"";
  }
  EXPECT_EQ(asCalm, condition.runs) << asCalm << " of " << condition.runs << " runs as calm";
  EXPECT_FALSE(fs::exists(nvram_.Dir() + "/trap-ran"));
  EXPECT_TRUE(NoChildLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Host, HostConditions,
    ::testing::Values(
        HostCondition{"SigchldIgnored", [] { signal(SIGCHLD, SIG_IGN); }, false, 10},
        HostCondition{"SigchldReapedInAHandler", [] { Handle(SIGCHLD, ReapEveryChild); }, false,
                      10},
        HostCondition{"IntervalTimer200Microseconds", [] { StartTimer(200); }, false, 30},
        HostCondition{"IntervalTimer1Millisecond", [] { StartTimer(1000); }, false, 30},
        HostCondition{"IntervalTimer10Milliseconds", [] { StartTimer(10000); }, false, 30},
        HostCondition{"ChattyToolSigpipeDefault",
                      [] {
                        signal(SIGPIPE, SIG_DFL);
                        setenv(fake_nvram::kModeVariable, "chatty", 1);
                      },
                      false, 10},
        HostCondition{"ChattyToolSigpipeIgnored",
                      [] {
                        signal(SIGPIPE, SIG_IGN);
                        setenv(fake_nvram::kModeVariable, "chatty", 1);
                      },
                      false, 10},
        HostCondition{"StandardDescriptorsClosed",
                      [] {
                        close(STDIN_FILENO);
                        close(STDOUT_FILENO);
                        close(STDERR_FILENO);
                      },
                      false, 10},
        HostCondition{"PathUnset", [] { unsetenv("PATH"); }, true, 5},
        HostCondition{"PathEmpty", [] { setenv("PATH", "", 1); }, true, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel::testing
