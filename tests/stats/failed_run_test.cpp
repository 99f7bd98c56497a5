// SPDX-License-Identifier: MIT
// A run whose platform could not read the machine whole answers as if the
// connection had not opened: empty, marked failed, and in the dynamic
// report with no command run and nothing deleted.

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "fake_nvram.h"
#include "stats_fixture.h"

namespace kestrel::testing {
namespace {

// Crosses a table of three reports with a table of failure flags, running each pair on one machine
// of two GPUs and two NVRAM variables. The failure mark is read before TakeEntries, because that
// call releases the dictionary. The remaining tests give the contrast: without a flag the same
// machine yields entries and no mark, a failed search made earlier is not carried over, and
// get_SSID, which returns a number, falls to 0.
struct Report {
  const char* name;
  StatisticsDictionary (*run)();
};

const Report kReports[] = {
    {"static", gpustatistics_get_static_statistics},
    {"firmware", getGPUFirmwareList},
    {"dynamic", gpustatistics_get_dynamic_statistics},
};

struct Condition {
  const char* name;
  // Switches one failure flag on and leaves the other alone, so the caller clears both flags
  // first.
  std::function<void(ScriptedBackend&)> apply;
};

const Condition kConditions[] = {
    {"ConnectionReadFails", [](ScriptedBackend& p) { p.readFails = true; }},
    {"BoardIdSearchFails", [](ScriptedBackend& p) { p.registryReadFails = true; }},
};

class FailedRunTest : public StatsTest {
 protected:
  // An unknown board also gives empty reports, so the base SetUp has to put in the type 1 board
  // before a failure can be what empties them.
  void SetUp() override {
    StatsTest::SetUp();
    platform.gpus = {NamedGPU(2, "second"), NamedGPU(1, "first")};
    for (auto& gpu : platform.gpus) {
      gpu.properties["ATY,Rom#"] = ScriptedValue::Text("rom");
      gpu.properties["ATY,EFIVersionROMB"] = ScriptedValue::Text("romb");
    }
    // Seeded so that a deletion would show: Get answers nullopt once a variable's file is gone.
    nvram.Set("GPUROM", "Type1");
    nvram.Set("PSFU_STATUS", "7");
  }

  FakeNvram nvram;
};

TEST_F(FailedRunTest, EveryReportIsEmptyAndSaysItFailed) {
  for (const Condition& condition : kConditions) {
    for (const Report& report : kReports) {
      ScriptedBackend& p = platform;
      p.readFails = p.registryReadFails = false;
      condition.apply(p);
      StatisticsDictionary dictionary = report.run();
      ASSERT_NE(dictionary, nullptr);
      EXPECT_TRUE(StatisticsDictionaryFailed(dictionary)) << condition.name << " " << report.name;
      EXPECT_TRUE(TakeEntries(dictionary).empty()) << condition.name << " " << report.name;
    }
    // The log grows across the three reports, so one check here covers them together.
    EXPECT_TRUE(nvram.Invocations().empty()) << condition.name;
    EXPECT_EQ(nvram.Get("GPUROM"), "Type1");
    EXPECT_EQ(nvram.Get("PSFU_STATUS"), "7");
  }
}

TEST_F(FailedRunTest, ASubsystemIdOfAFailedConnectionIsNone) {
  // The id is first read successfully, so the 0 below comes from the failure and not from a
  // missing property.
  platform.gpus.front().properties["ATY,AsicSubSystemID"] = ScriptedValue::Data("\x12\x34");
  EXPECT_EQ(get_SSID(), 0x1234);
  platform.readFails = true;
  EXPECT_EQ(get_SSID(), 0);
}

// The calls that answer a bare text or number say a failed read through
// errno (EIO), and leave it as the caller had it when they answered; a
// failed connection concerns only the subsystem id, which reads it.
TEST_F(FailedRunTest, TheBoardAndTheSubsystemIdSayAFailedReadThroughErrno) {
  platform.gpus.front().properties["ATY,AsicSubSystemID"] = ScriptedValue::Data("\x12\x34");
  struct Call {
    const char* name;
    std::function<long()> run;
    long whole;
    bool readsTheConnection;
  };
  const Call calls[] = {
      {"GetBoardId", [] { return GetBoardId() != nullptr ? 1L : 0L; }, 1, false},
      {"ValidConfig", [] { return long{ValidConfig(0)}; }, 1, false},
      {"get_SSID", [] { return long{get_SSID()}; }, 0x1234, true},
  };
  for (const Condition& condition : kConditions) {
    for (const Call& call : calls) {
      const std::string where = std::string(condition.name) + " " + call.name;
      platform.readFails = platform.registryReadFails = false;
      errno = EDOM;
      EXPECT_EQ(call.run(), call.whole) << where;
      EXPECT_EQ(errno, EDOM) << where;
      condition.apply(platform);
      const bool fails = platform.registryReadFails || call.readsTheConnection;
      errno = EDOM;
      EXPECT_EQ(call.run(), fails ? 0 : call.whole) << where;
      EXPECT_EQ(errno, fails ? EIO : EDOM) << where;
    }
  }
}

TEST_F(FailedRunTest, AWholeRunIsNotMarked) {
  for (const Report& report : kReports) {
    StatisticsDictionary dictionary = report.run();
    EXPECT_FALSE(StatisticsDictionaryFailed(dictionary)) << report.name;
    EXPECT_FALSE(TakeEntries(dictionary).empty()) << report.name;
  }
}

// An earlier call's failed board search is not a later report's.
TEST_F(FailedRunTest, AFailureIsForgottenWithItsRun) {
  platform.registryReadFails = true;
  // The result is dropped; only the failed search matters.
  GetBoardId();
  platform.registryReadFails = false;
  StatisticsDictionary dictionary = gpustatistics_get_static_statistics();
  EXPECT_FALSE(StatisticsDictionaryFailed(dictionary));
  EXPECT_EQ(TakeEntries(dictionary).size(), 2u);  // the two models
}

}  // namespace
}  // namespace kestrel::testing
