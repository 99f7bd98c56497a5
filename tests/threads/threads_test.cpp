// SPDX-License-Identifier: MIT
// Many threads calling the library at once get what one thread alone gets.

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "entries.h"
#include "fake_nvram.h"
#include "process_checks.h"

namespace kestrel::testing {
namespace {

constexpr const char* kSampleMachine = KESTREL_SOURCE_DIR "/examples/machines/type1-two-gpus";
constexpr int kThreads = 8;
constexpr int kRoundsPerThread = 10;

// Every answer of one round of calls.
struct Answers {
  Entries staticReport;
  Entries firmwareList;
  Entries dynamicReport;
  Entries updateLog;
  std::int32_t ssid = 0;
  // The same two over a connection of the round's own.
  Entries firmwareListFromRoster;
  std::int32_t ssidFromRoster = 0;
  ConfigType type = 0;
  std::optional<std::string> boardId;

  bool operator==(const Answers&) const = default;
};

Answers OneRound() {
  Answers answers;
  answers.staticReport = TakeEntries(gpustatistics_get_static_statistics());
  answers.firmwareList = TakeEntries(getGPUFirmwareList());
  answers.dynamicReport = TakeEntries(gpustatistics_get_dynamic_statistics());
  StatisticsDictionary log = StatisticsDictionaryCreate();
  getRPR_logs(log);
  answers.updateLog = TakeEntries(log);
  answers.ssid = get_SSID();
  GPURosterRef roster = GPURosterOpen();
  answers.firmwareListFromRoster = TakeEntries(getGPUFirmwareListFrom(roster));
  answers.ssidFromRoster = get_SSID_from(roster);
  GPURosterClose(roster);
  answers.type = ValidConfig(0);
  if (const char* id = GetBoardId()) answers.boardId = id;
  return answers;
}

// The sample machine for the test's length; the fake tool's store is empty,
// so the dynamic report deletes nothing that a later round would miss.
class Threads : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KESTREL_FSROOT", kSampleMachine, 1); }
  void TearDown() override { unsetenv("KESTREL_FSROOT"); }

  FakeNvram nvram_;
};

TEST_F(Threads, EightThreadsGetTheAnswersOfOneThreadAlone) {
  const Answers alone = OneRound();
  ASSERT_EQ(alone.staticReport.size(), 6u);
  ASSERT_EQ(alone.dynamicReport.size(), 7u);
  ASSERT_EQ(alone.type, 1);
  ASSERT_NE(alone.ssid, 0);
  ASSERT_EQ(alone.firmwareListFromRoster, alone.firmwareList);
  ASSERT_EQ(alone.ssidFromRoster, alone.ssid);

  std::atomic<int> differing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRoundsPerThread; ++round) {
        if (!(OneRound() == alone)) ++differing;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(differing.load(), 0) << "of " << kThreads * kRoundsPerThread << " rounds";
  EXPECT_TRUE(NoChildLeft());
}

// A collector called directly takes the lock like any other call, so it runs
// between another thread's reports and sees the index a whole report left:
// that of the GPU on bus 3, visited last. Inside a report it could see "GFX0".
TEST_F(Threads, CollectorCalledDirectlyRunsBetweenReports) {
  TakeEntries(gpustatistics_get_static_statistics());
  std::atomic<bool> stop{false};
  std::thread reporter([&] {
    while (!stop) TakeEntries(gpustatistics_get_static_statistics());
  });
  std::set<std::string> keys;
  for (int round = 0; round < 50; ++round) {
    GPURosterRef roster = GPURosterOpen();
    ASSERT_NE(roster, nullptr);
    StatisticsDictionary dictionary = StatisticsDictionaryCreate();
    GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
      if (GPURosterGPUIsDiscrete(gpu)) get_gpu_model(gpu, dictionary);
    });
    GPURosterClose(roster);
    for (const auto& [key, value] : TakeEntries(dictionary)) keys.insert(key);
  }
  stop = true;
  reporter.join();
  EXPECT_EQ(keys, std::set<std::string>{"GFX1_model"});
}

}  // namespace
}  // namespace kestrel::testing
