// SPDX-License-Identifier: MIT
// The firmware list and the subsystem identifier over the caller's
// connection: the answers of a connection of their own, the caller's
// connection walked and left open, and its failure theirs.

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <cerrno>
#include <string>
#include <vector>

#include "stats_fixture.h"

namespace kestrel::testing {
namespace {

// A report's answer as text, so that both reports compare alike: the
// entries, or the number; "failed" for a failed answer.
struct Answering {
  const char* name;
  std::string (*own)();
  std::string (*over)(GPURosterRef roster);
};

std::string Text(StatisticsDictionary dictionary) {
  const bool failed = StatisticsDictionaryFailed(dictionary);
  std::string text;
  for (const auto& [key, value] : TakeEntries(dictionary)) text += key + "=" + value + ";";
  return failed ? "failed" : text;
}

std::string Number(std::int32_t ssid) { return errno != 0 ? "failed" : std::to_string(ssid); }

const Answering kAnswers[] = {
    {"firmware list", [] { return Text(getGPUFirmwareList()); },
     [](GPURosterRef roster) { return Text(getGPUFirmwareListFrom(roster)); }},
    {"subsystem id",
     [] {
       errno = 0;
       return Number(get_SSID());
     },
     [](GPURosterRef roster) {
       errno = 0;
       return Number(get_SSID_from(roster));
     }},
};

class CallerConnectionTest : public StatsTest {
 protected:
  void SetUp() override {
    StatsTest::SetUp();
    platform.gpus = {NamedGPU(3, "second"), NamedGPU(1, "first")};
    platform.gpus[0].properties["ATY,EFIVersionROMB"] = ScriptedValue::Text("romb-second");
    platform.gpus[1].properties["ATY,EFIVersionROMB"] = ScriptedValue::Text("romb-first");
    platform.gpus[0].properties["ATY,AsicSubSystemID"] = ScriptedValue::Data("\x12\x34");
  }
};

TEST_F(CallerConnectionTest, AnswersAsItsOwnConnectionAndLeavesTheCallersOpen) {
  for (const Answering& answer : kAnswers) {
    const std::string own = answer.own();
    ASSERT_NE(own, "") << answer.name;
    ASSERT_NE(own, "failed") << answer.name;
    GPURosterRef roster = GPURosterOpen();
    ASSERT_NE(roster, nullptr);
    platform.ClearCalls();
    EXPECT_EQ(answer.over(roster), own) << answer.name;
    // Asked twice of one connection, it answers the same.
    EXPECT_EQ(answer.over(roster), own) << answer.name;
    EXPECT_TRUE(platform.CallsOf("GPURosterOpen").empty()) << answer.name;
    EXPECT_TRUE(platform.CallsOf("GPURosterClose").empty()) << answer.name;
    EXPECT_FALSE(platform.CallsOf("GPURosterForEachGPU").empty()) << answer.name;
    GPURosterClose(roster);
  }
}

TEST_F(CallerConnectionTest, WithoutAConnectionTheAnswerIsEmptyNotFailed) {
  const std::string empty[] = {"", "0"};
  for (std::size_t i = 0; i < std::size(kAnswers); ++i) {
    platform.ClearCalls();
    EXPECT_EQ(kAnswers[i].over(nullptr), empty[i]) << kAnswers[i].name;
    EXPECT_TRUE(platform.CallsOf("GPURosterForEachGPU").empty()) << kAnswers[i].name;
    EXPECT_TRUE(platform.CallsOf("GPURosterClose").empty()) << kAnswers[i].name;
  }
}

TEST_F(CallerConnectionTest, AConnectionThatFailedFailsTheAnswer) {
  for (const Answering& answer : kAnswers) {
    GPURosterRef roster = GPURosterOpen();
    platform.readFails = true;  // a read of the caller's before the report
    EXPECT_EQ(answer.over(roster), "failed") << answer.name;
    platform.readFails = false;
    GPURosterClose(roster);
  }
}

TEST_F(CallerConnectionTest, AnUnknownBoardWalksNoGPU) {
  platform.boardId = ScriptedValue::Text(kUnknownBoard);
  const std::string empty[] = {"", "0"};
  for (std::size_t i = 0; i < std::size(kAnswers); ++i) {
    GPURosterRef roster = GPURosterOpen();
    platform.ClearCalls();
    EXPECT_EQ(kAnswers[i].over(roster), empty[i]) << kAnswers[i].name;
    EXPECT_TRUE(platform.CallsOf("GPURosterForEachGPU").empty()) << kAnswers[i].name;
    GPURosterClose(roster);
  }
}

}  // namespace
}  // namespace kestrel::testing
