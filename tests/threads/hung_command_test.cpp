// SPDX-License-Identifier: MIT
// A thread inside a dynamic report whose `nvram` hangs: calls that run no
// command go on meanwhile, and a child forked at that moment (or while
// another thread is inside a report) calls the library at once.

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "entries.h"
#include "fake_nvram.h"
#include "process/command_deadline.h"
#include "process_checks.h"

namespace kestrel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSampleMachine = KESTREL_SOURCE_DIR "/examples/machines/type1-two-gpus";
// Long enough for everything the tests do beside the hung command.
constexpr auto kHungCommandDeadline = 8s;

// The answers of the calls that run no command.
struct QuietAnswers {
  Entries staticReport;
  Entries firmwareList;
  std::int32_t ssid = 0;
  ConfigType type = 0;
  std::optional<std::string> boardId;
  Entries collected;  // get_gpu_model called directly

  bool operator==(const QuietAnswers&) const = default;
};

QuietAnswers QuietRound() {
  QuietAnswers answers;
  answers.staticReport = TakeEntries(gpustatistics_get_static_statistics());
  answers.firmwareList = TakeEntries(getGPUFirmwareList());
  answers.ssid = get_SSID();
  answers.type = ValidConfig(0);
  if (const char* id = GetBoardId()) answers.boardId = id;
  GPURosterRef roster = GPURosterOpen();
  StatisticsDictionary dictionary = StatisticsDictionaryCreate();
  GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
    if (GPURosterGPUIsDiscrete(gpu)) get_gpu_model(gpu, dictionary);
  });
  GPURosterClose(roster);
  answers.collected = TakeEntries(dictionary);
  return answers;
}

// In a forked child: every kind of call, the tool's store being `store`; true
// when the quiet ones answer as in the parent and the others come back with
// what they must hold.
bool EveryCallInTheChild(const QuietAnswers& expected, const std::string& store) {
  unsetenv(fake_nvram::kModeVariable);
  setenv(fake_nvram::kStateVariable, store.c_str(), 1);
  const bool quiet = QuietRound() == expected;
  const Entries dynamic = TakeEntries(gpustatistics_get_dynamic_statistics());
  StatisticsDictionary log = StatisticsDictionaryCreate();
  getRPR_logs(log);
  const Entries logged = TakeEntries(log);
  nvram_setstring("Forked");
  nvram_setfromto(1, 2);
  ValidConfig(1);
  nvram_delete();
  return quiet && dynamic.size() == 7 && dynamic.count("GFX_RPR-log") == 1 &&
         logged.count("GFX_RPR-log") == 1;
}

// The child's exit status, or nullopt when it did not end in time (it is
// then killed).
std::optional<int> WaitForChild(pid_t child, std::chrono::seconds patience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(5ms);
  }
  return status;
}

class HungCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESTREL_FSROOT", kSampleMachine, 1);
    expected_ = QuietRound();
    ASSERT_EQ(expected_.staticReport.size(), 6u);
    ASSERT_NE(expected_.ssid, 0);
    nvram_.Set("GPUROM", "Type1");
    nvram_.Set("PSFU_STATUS", "1");
    SetCommandDeadline(kHungCommandDeadline);
    // Set before the thread starts and kept until it ends: the commands read
    // the environment.
    setenv(fake_nvram::kModeVariable, "hang", 1);
    dynamic_ = std::thread([this] {
      TakeEntries(gpustatistics_get_dynamic_statistics());
      dynamicDone_ = true;
    });
    // Inside its first listing once the tool has been called.
    while (nvram_.Invocations().empty()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    dynamic_.join();
    unsetenv(fake_nvram::kModeVariable);
    SetCommandDeadline(kCommandDeadline);
    unsetenv("KESTREL_FSROOT");
    EXPECT_EQ(nvram_.Get("PSFU_STATUS"), "1") << "a listing cut short deletes nothing";
    EXPECT_TRUE(NoChildLeft());
  }

  FakeNvram nvram_;
  QuietAnswers expected_;
  std::atomic<bool> dynamicDone_{false};

 private:
  std::thread dynamic_;
};

TEST_F(HungCommand, CallsThatRunNoCommandGoOnMeanwhile) {
  for (int round = 0; round < 5; ++round) EXPECT_EQ(QuietRound(), expected_);
  EXPECT_FALSE(dynamicDone_) << "the calls waited for the hung command";
}

// AddressSanitizer's runtime keeps no lock of its allocator across fork: a
// child forked while another thread allocates may find one held for ever,
// whatever the library does. There the reporter waits between its calls at
// each fork.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAllocatorForkSafe = false;
#else
constexpr bool kAllocatorForkSafe = true;
#endif

// Static reports one after another on a thread of its own until it is
// destroyed; Hold() keeps it between two reports until Release().
class Reporter {
 public:
  Reporter() : thread_([this] { Run(); }) {}
  ~Reporter() {
    stop_ = true;
    Release();
    thread_.join();
  }
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  void Hold() {
    hold_ = true;
    while (!waiting_) std::this_thread::yield();
  }
  void Release() {
    hold_ = false;
    hold_.notify_one();
  }

 private:
  void Run() {
    while (!stop_) {
      if (hold_) {
        waiting_ = true;
        hold_.wait(true);
        waiting_ = false;
        continue;
      }
      TakeEntries(gpustatistics_get_static_statistics());
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> hold_{false};
  std::atomic<bool> waiting_{false};  // set while it waits on hold_
  std::thread thread_;
};

// Another thread keeps reporting, so forks also fall inside its calls and
// inside the platform's own locks.
TEST_F(HungCommand, ForkedChildCallsAtOnce) {
  const std::string store = nvram_.Dir() + "/child";
  std::filesystem::create_directories(store + "/" + fake_nvram::kVariablesFolder);
  Reporter reporter;
  for (int fork_ = 0; fork_ < 4; ++fork_) {
    if (!kAllocatorForkSafe) reporter.Hold();
    const pid_t child = fork();
    if (child == 0) _exit(EveryCallInTheChild(expected_, store) ? 0 : 1);
    reporter.Release();
    ASSERT_GT(child, 0);
    EXPECT_FALSE(dynamicDone_) << "fork waited for the call in flight";
    const std::optional<int> status = WaitForChild(child, 60s);
    ASSERT_TRUE(status.has_value()) << "the child's calls did not return";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "child " << fork_;
    EXPECT_FALSE(dynamicDone_) << "the child's calls waited for the parent's command";
  }
}

}  // namespace
}  // namespace kestrel::testing
