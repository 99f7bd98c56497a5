// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "platform/backend_wrapper.h"
#include "process/command_deadline.h"
#include "stats_fixture.h"

namespace kestrel::testing {
namespace {

using Commands = std::vector<std::vector<std::string>>;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the dynamic report against a scripted platform and a fake nvram tool, then checks the
// entries, the commands the tool received and the variables left behind. A full run makes two
// listings and then deletes both variables, in the order given here. An unknown board or a
// connection that does not open runs no command, and a listing that is cut short prevents the
// deletions. The fixture sets both variables before each test, so keeping and deleting them can be
// told apart.
const Commands kLogThenDelete = {{"-p"}, {"-p"}, {"-d", "GPUROM"}, {"-d", "PSFU_STATUS"}};

// The bus number is part of every text, so a value shows which GPU it came from: bus 4 gives
// "rom-4", "b-4" and "romb-4".
ScriptedGPU FirmwareGPU(std::int64_t bus) {
  const std::string tag = std::to_string(bus);
  ScriptedGPU gpu = ScriptedGPU::OnBus(bus);
  gpu.properties["ATY,Rom#"] = ScriptedValue::Text("rom-" + tag);
  gpu.properties["ATY,EFIVersionB"] = ScriptedValue::Text("b-" + tag);
  gpu.properties["ATY,EFIVersionROMB"] = ScriptedValue::Text("romb-" + tag);
  return gpu;
}

// Keeps the order in which Entries iterates; the expected lists have to be written in that same
// order.
std::vector<std::string> Keys(const Entries& entries) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : entries) keys.push_back(key);
  return keys;
}

class DynamicReportTest : public StatsTest {
 protected:
  void SetUp() override {
    StatsTest::SetUp();
    nvram.Set("GPUROM", "Type2");
    nvram.Set("PSFU_STATUS", "7");
  }

  // The tool's argument vectors so far, without the program name.
  Commands CommandsRun() const {
    Commands commands;
    for (auto invocation : nvram.Invocations()) {
      // Drops the program name from the loop's own copy, leaving the fake's record as it was. Each
      // invocation must hold at least that one element.
      invocation.erase(invocation.begin());
      commands.push_back(invocation);
    }
    return commands;
  }

  void ExpectVariablesKept() const {
    EXPECT_EQ(nvram.Get("GPUROM"), "Type2");
    EXPECT_EQ(nvram.Get("PSFU_STATUS"), "7");
  }

  FakeNvram nvram;
};

TEST_F(DynamicReportTest, UnknownBoardRunsNoCommand) {
  // This GPU has firmware properties to report, so an empty result comes from the board and not
  // from a lack of data.
  platform.gpus = {FirmwareGPU(1)};
  platform.boardId = ScriptedValue::Text(kUnknownBoard);
  StatisticsDictionary dictionary = gpustatistics_get_dynamic_statistics();
  ASSERT_NE(dictionary, nullptr);
  EXPECT_TRUE(TakeEntries(dictionary).empty());
  // The board is judged before any roster is opened, so not even an open call appears.
  EXPECT_TRUE(platform.CallsOf("GPURoster").empty());
  EXPECT_TRUE(nvram.Invocations().empty());
  ExpectVariablesKept();
}

TEST_F(DynamicReportTest, ConnectionThatDoesNotOpenRunsNoCommand) {
  platform.gpus = {FirmwareGPU(1)};
  platform.openFails = true;
  StatisticsDictionary dictionary = gpustatistics_get_dynamic_statistics();
  ASSERT_NE(dictionary, nullptr);
  EXPECT_TRUE(TakeEntries(dictionary).empty());
  // The close call is made even though the open failed, and is recorded with no roster.
  EXPECT_EQ(platform.CallsOf("GPURoster"),
            (std::vector<std::string>{"GPURosterOpen", "GPURosterClose none"}));
  EXPECT_TRUE(nvram.Invocations().empty());
  ExpectVariablesKept();
}

struct TypeCase {
  const char* name;
  ConfigType type;
  std::vector<ScriptedGPU> gpus;
  std::vector<std::string> keys;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class DynamicEntries : public DynamicReportTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(DynamicEntries, FirmwareEntriesByTypeThenTheLog) {
  platform.boardId = ScriptedValue::Text(BoardOfType(GetParam().type));
  platform.gpus = GetParam().gpus;
  // Only keys are compared: type 2 reports the ROM entry alone for each GPU, while types 1 and 3
  // report all three firmware entries.
  EXPECT_EQ(Keys(TakeEntries(gpustatistics_get_dynamic_statistics())), GetParam().keys);
  EXPECT_EQ(CommandsRun(), kLogThenDelete);
  EXPECT_EQ(nvram.Get("GPUROM"), std::nullopt);
  EXPECT_EQ(nvram.Get("PSFU_STATUS"), std::nullopt);
}

// Keeps its firmware properties, so when its entries are missing, being integrated is the reason.
ScriptedGPU Integrated() {
  ScriptedGPU gpu = FirmwareGPU(0);
  gpu.discrete = false;
  return gpu;
}

// In Type3OneGPU the integrated GPU comes first, yet the keys use GFX0 and no GFX1, so it takes up
// no index. Type2TwoGPUs lists its buses in descending order and still gets the indexes 0 and 1.
// NoDiscreteGPU shows that the log is written and the variables are deleted even when there are no
// firmware entries.
INSTANTIATE_TEST_SUITE_P(
    DynamicReport, DynamicEntries,
    ::testing::Values(TypeCase{"NoDiscreteGPU", 1, {Integrated()}, {"GFX_RPR-log"}},
                      TypeCase{"Type2TwoGPUs",
                               2,
                               {FirmwareGPU(4), FirmwareGPU(2)},
                               {"GFX0_ATY_ROM#", "GFX1_ATY_ROM#", "GFX_RPR-log"}},
                      TypeCase{"Type1OneGPU",
                               1,
                               {FirmwareGPU(3)},
                               {"GFX0_ATY_EFIVersionB", "GFX0_ATY_EFIVersionROMB", "GFX0_ATY_ROM#",
                                "GFX_RPR-log"}},
                      TypeCase{"Type3OneGPU",
                               3,
                               {Integrated(), FirmwareGPU(3)},
                               {"GFX0_ATY_EFIVersionB", "GFX0_ATY_EFIVersionROMB", "GFX0_ATY_ROM#",
                                "GFX_RPR-log"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DynamicReportTest, LogHoldsTheValuesAsTheyStoodBeforeTheDeletion) {
  platform.gpus = {FirmwareGPU(1)};
  const Entries first = TakeEntries(gpustatistics_get_dynamic_statistics());
  EXPECT_EQ(first.at("GFX0_ATY_ROM#"), "rom-1");
  // The log opens with the two variable values, each followed by a space, so it must have been
  // gathered before the deletions.
  EXPECT_THAT(first.at("GFX_RPR-log"), StartsWith("Type2 7 "));
  // The first call deleted both variables, and nothing set them since.
  const Entries second = TakeEntries(gpustatistics_get_dynamic_statistics());
  // With both variables gone, neither value can appear again, while the ROM entry comes from the
  // platform and stays the same.
  EXPECT_THAT(second.at("GFX_RPR-log"), Not(HasSubstr("Type2")));
  EXPECT_THAT(second.at("GFX_RPR-log"), Not(StartsWith("7")));
  EXPECT_EQ(second.at("GFX0_ATY_ROM#"), "rom-1");
}

// Sees what the fake tool had done when the connection is closed.
class CloseWatcher final : public platform::BackendWrapper {
 public:
  CloseWatcher(Backend& target, std::function<void()> onClose)
      : BackendWrapper(target), onClose_(std::move(onClose)) {}
  void Close(GPURosterRef roster) override {
    // Runs before the call is passed on, so the callback sees the state while the connection is
    // still open.
    onClose_();
    BackendWrapper::Close(roster);
  }

 private:
  std::function<void()> onClose_;
};

TEST_F(DynamicReportTest, ClosingWorkRunsAfterTheSecondPassWithTheConnectionOpen) {
  platform.gpus = {FirmwareGPU(1)};
  std::optional<Commands> atSecondPass;
  std::optional<Commands> atClose;
  // Starts with a text that is never stored in the variable, so finding nullopt later proves that
  // the callback ran and that the variable was already gone.
  std::optional<std::string> gpuromAtClose = "unseen";
  platform.beforeEachPass = [&](int pass) {
    // Passes are counted from zero, so 1 is the second.
    if (pass == 1) atSecondPass = CommandsRun();
  };
  CloseWatcher watcher(platform, [&] {
    atClose = CommandsRun();
    gpuromAtClose = nvram.Get("GPUROM");
  });
  platform::SetBackend(&watcher);
  TakeEntries(gpustatistics_get_dynamic_statistics());
  // Puts the scripted platform back before the watcher goes out of scope, or the backend would be
  // left pointing at a destroyed object.
  platform::SetBackend(&platform);
  // An empty list is not the same as an unset optional: this also checks that a second pass took
  // place.
  EXPECT_EQ(atSecondPass, Commands{});
  EXPECT_EQ(atClose, kLogThenDelete);
  EXPECT_EQ(gpuromAtClose, std::nullopt);
  EXPECT_EQ(CommandsRun(), kLogThenDelete);
}

// A tool whose listing never ends: the first listing is stopped at the
// gathering's deadline, which leaves the second no time; values may be
// missing from the log, so nothing is deleted.
TEST_F(DynamicReportTest, ListingCutShortKeepsTheVariables) {
  platform.gpus = {FirmwareGPU(1)};
  SetCommandDeadline(std::chrono::milliseconds(200));
  // Set through the environment, which the tool's process inherits when it is started.
  setenv(fake_nvram::kModeVariable, "hang", 1);
  const Entries entries = TakeEntries(gpustatistics_get_dynamic_statistics());
  // The mode and the deadline are restored before the checks, because a missing key makes at()
  // throw and would otherwise carry both settings into later tests.
  unsetenv(fake_nvram::kModeVariable);
  SetCommandDeadline(kCommandDeadline);
  EXPECT_EQ(entries.at("GFX0_ATY_ROM#"), "rom-1");
  EXPECT_EQ(entries.count("GFX_RPR-log"), 1u);
  // The single listing shows that the second one was never started and that no deletion followed.
  EXPECT_EQ(CommandsRun(), (Commands{{"-p"}}));
  ExpectVariablesKept();
}

// A listing that found nothing is whole: the deletions run.
TEST_F(DynamicReportTest, ListingThatPrintedNothingIsNotCutShort) {
  platform.gpus = {FirmwareGPU(1)};
  nvram.Set("PSFU_STATUS", "");
  // One variable is left empty and the other has no file at all. Both add no text, so the log
  // begins with the space that follows the first value.
  std::filesystem::remove(nvram.Dir() + "/vars/" + fake_nvram::VariableFileName("GPUROM"));
  const Entries entries = TakeEntries(gpustatistics_get_dynamic_statistics());
  EXPECT_THAT(entries.at("GFX_RPR-log"), StartsWith(" "));
  EXPECT_EQ(CommandsRun(), kLogThenDelete);
}

}  // namespace
}  // namespace kestrel::testing
