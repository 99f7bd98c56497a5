// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "stats/index_table.h"
#include "stats_fixture.h"

namespace kestrel::testing {
namespace {

using ReportFn = StatisticsDictionary (*)();

// Pairs a report with the name shown in failure messages, so that the tests below can put both
// reports through the same steps. They compare two kinds of evidence: the entries of the returned
// dictionary, and the platform calls and global index state that the run leaves behind. Runs that
// stop early are checked against the state of an earlier successful run, and complete runs against
// exact keys, values and call order.
struct NamedReport {
  const char* name;
  ReportFn run;
};

const std::vector<NamedReport> kReports = {
    {"static", gpustatistics_get_static_statistics},
    {"firmware-list", getGPUFirmwareList},
};

// A discrete GPU on `bus` with every property the two reports ask for; the
// values name the bus.
ScriptedGPU FullGPU(std::int64_t bus) {
  const std::string tag = std::to_string(bus);
  ScriptedGPU gpu = ScriptedGPU::OnBus(bus);
  // Two bytes, 0x10 and the bus, which the report prints as hex: bus 3 gives "1003". The bus has
  // to fit in one byte for the value to name it.
  gpu.properties["device-id"] = ScriptedValue::Data(std::string{'\x10', static_cast<char>(bus)});
  gpu.properties["revision-id"] = ScriptedValue::Data(std::string{static_cast<char>(bus)});
  gpu.properties["model"] = ScriptedValue::Text("model-" + tag);
  gpu.properties["ATY,EFIVersionROMB"] = ScriptedValue::Text("romb-" + tag);
  gpu.properties["ATY,Rom#"] = ScriptedValue::Text("rom-" + tag);
  return gpu;
}

// The roster-level calls of a run, in order.
std::vector<std::string> RosterCalls(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const auto& call : calls) {
    for (const char* operation :
         {"GPURosterOpen", "GPURosterWaitForPublish", "GPURosterForEachGPU", "GPURosterClose"}) {
      // Matching at position 0 keeps arguments, as in "GPURosterWaitForPublish 240000", and leaves
      // out calls on a single GPU such as "GPURosterGPUIsDiscrete gpu0".
      if (call.rfind(operation, 0) == 0) out.push_back(call);
    }
  }
  return out;
}

class ReportTest : public StatsTest {
 protected:
  // Leaves the index state of a run over discrete GPUs on buses 3 and 1.
  void RunEarlierReport() {
    // Offered as 3 then 1, the buses end up as table entries 1 and 3 with a count of 2, values
    // that the tests below look for.
    platform.gpus = {FullGPU(3), FullGPU(1)};
    TakeEntries(gpustatistics_get_static_statistics());
    // Drops the calls of this run, so that later checks see only the run under test.
    platform.ClearCalls();
  }
};

TEST_F(ReportTest, UnknownBoardGivesEmptyDictionaryWithoutConnection) {
  // Covers an identifier that is not in the table and a machine that gives no identifier at all.
  for (const auto& board : std::vector<std::optional<ScriptedValue>>{
           ScriptedValue::Text(kUnknownBoard), std::nullopt}) {
    for (const auto& report : kReports) {
      // Leaves two full GPUs and a non-zero index state, so an empty result must come from the
      // board check and a changed state would be noticed.
      RunEarlierReport();
      platform.boardId = board;
      // A copy, not a reference, so it still holds the earlier values after the run.
      const auto table = GPUIndexArray;
      StatisticsDictionary dictionary = report.run();
      ASSERT_NE(dictionary, nullptr) << report.name;
      EXPECT_TRUE(TakeEntries(dictionary).empty()) << report.name;
      EXPECT_TRUE(RosterCalls(platform.calls).empty()) << report.name;
      EXPECT_EQ(GPUIndexArray, table) << report.name;
      EXPECT_EQ(DiscreeteGPUs, 2) << report.name;
      // The next round begins with RunEarlierReport, which needs a known board to fill the table.
      platform.boardId = ScriptedValue::Text(kType1Board);
    }
  }
}

// The close call is made even though the open gave nothing, and appears in the trace as "none".
// Neither a wait nor a walk comes between them, and the count and the table keep the earlier run's
// values.
TEST_F(ReportTest, ConnectionThatDoesNotOpenIsClosedOnceAndKeepsTheIndexState) {
  for (const auto& report : kReports) {
    RunEarlierReport();
    platform.openFails = true;
    StatisticsDictionary dictionary = report.run();
    ASSERT_NE(dictionary, nullptr) << report.name;
    EXPECT_TRUE(TakeEntries(dictionary).empty()) << report.name;
    EXPECT_EQ(RosterCalls(platform.calls),
              (std::vector<std::string>{"GPURosterOpen", "GPURosterClose none"}))
        << report.name;
    EXPECT_EQ(DiscreeteGPUs, 2) << report.name;
    EXPECT_EQ(GPUIndexArray[0], 1) << report.name;
    EXPECT_EQ(GPUIndexArray[1], 3) << report.name;
    // Cleared so that the earlier report of the next round can connect.
    platform.openFails = false;
  }
}

// The count is reset although no GPU is added, so the 2 left by the earlier run becomes 0. The
// integrated GPU is rejected before its service is requested, which the last check confirms from
// the calls.
TEST_F(ReportTest, NoDiscreteGPUGivesEmptyDictionaryAndCountZero) {
  for (const auto& report : kReports) {
    RunEarlierReport();
    ScriptedGPU integrated = FullGPU(0);
    integrated.discrete = false;
    platform.gpus = {integrated};
    EXPECT_TRUE(TakeEntries(report.run()).empty()) << report.name;
    EXPECT_EQ(DiscreeteGPUs, 0) << report.name;
    // The table keeps what the earlier run left; only the count is reset.
    EXPECT_EQ(GPUIndexArray[0], 1) << report.name;
    EXPECT_EQ(GPUIndexArray[1], 3) << report.name;
    EXPECT_TRUE(platform.CallsOf("GPURosterGPUCopyRegistryService").empty()) << report.name;
  }
}

// `type` selects the board through BoardOfType; `entries` is expected for both orders of the GPUs.
struct TwoGPUCase {
  ReportFn run;
  ConfigType type;
  Entries entries;
};

// Bus 1 sorts first and takes index 0, bus 3 takes index 1. The static report gives these same
// entries on board types 1, 2 and 3.
const Entries kStaticEntries = {
    {"GFX0_device-id", "1001"}, {"GFX0_revision-id", "01"}, {"GFX0_model", "model-1"},
    {"GFX1_device-id", "1003"}, {"GFX1_revision-id", "03"}, {"GFX1_model", "model-3"},
};
// Expected from the firmware list on board types 1 and 3; type 2 reads the other property and
// gives kRomEntries.
const Entries kROMBEntries = {{"GFX0_ATY_EFIVersionROMB", "romb-1"},
                              {"GFX1_ATY_EFIVersionROMB", "romb-3"}};
const Entries kRomEntries = {{"GFX0_ATY_ROM#", "rom-1"}, {"GFX1_ATY_ROM#", "rom-3"}};

TEST_F(ReportTest, TwoDiscreteGPUsAreIndexedByBusWhateverTheOrderAndType) {
  const std::vector<TwoGPUCase> cases = {
      {gpustatistics_get_static_statistics, 1, kStaticEntries},
      {gpustatistics_get_static_statistics, 2, kStaticEntries},
      {gpustatistics_get_static_statistics, 3, kStaticEntries},
      {getGPUFirmwareList, 1, kROMBEntries},
      {getGPUFirmwareList, 2, kRomEntries},
      {getGPUFirmwareList, 3, kROMBEntries},
  };
  for (const auto& c : cases) {
    // The same two GPUs in both orders: only the bus number may decide the index.
    for (const auto& gpus :
         {std::vector{FullGPU(3), FullGPU(1)}, std::vector{FullGPU(1), FullGPU(3)}}) {
      platform.boardId = ScriptedValue::Text(BoardOfType(c.type));
      platform.gpus = gpus;
      EXPECT_EQ(TakeEntries(c.run()), c.entries)
          << "type " << c.type << ", first bus " << gpus[0].properties.at("pci-bus-number").number;
    }
  }
}

// The integrated GPU is on bus 0, below bus 4, so it would take GFX0 from the discrete one if it
// were counted. In the call names, gpu0 is its position in platform.gpus, not its report index.
TEST_F(ReportTest, NonDiscreteGPUAddsNothingAndShiftsNoIndex) {
  ScriptedGPU integrated = FullGPU(0);
  integrated.discrete = false;
  platform.gpus = {integrated, FullGPU(4)};
  EXPECT_EQ(
      TakeEntries(gpustatistics_get_static_statistics()),
      (Entries{{"GFX0_device-id", "1004"}, {"GFX0_revision-id", "04"}, {"GFX0_model", "model-4"}}));
  EXPECT_TRUE(platform.CallsOf("GPURosterGPUCopyRegistryService gpu0").empty());
}

// Bus 2 would come before bus 5, but without a service it cannot be read. Bus 5 therefore gets
// index 0.
TEST_F(ReportTest, GPUWithoutServiceAddsNothingButKeepsItsIndex) {
  ScriptedGPU lost = FullGPU(2);
  lost.hasService = false;
  platform.gpus = {lost, FullGPU(5)};
  // The GPU without a service sorts after bus 5 and writes nothing under GFX1.
  EXPECT_EQ(TakeEntries(getGPUFirmwareList()), (Entries{{"GFX0_ATY_EFIVersionROMB", "romb-5"}}));
}

TEST_F(ReportTest, TwoCallsGiveDistinctDictionariesWithEqualContents) {
  platform.gpus = {FullGPU(3), FullGPU(1)};
  for (const auto& report : kReports) {
    StatisticsDictionary first = report.run();
    StatisticsDictionary second = report.run();
    // Both dictionaries are still held here. If the first had been released before the second run,
    // its address could have been used again and the comparison would prove nothing.
    EXPECT_NE(first, second) << report.name;
    const Entries firstEntries = TakeEntries(first);
    // Two empty results would also be equal, so the first must hold something.
    EXPECT_FALSE(firstEntries.empty()) << report.name;
    EXPECT_EQ(firstEntries, TakeEntries(second)) << report.name;
  }
}

// The first walk collects and sorts the bus numbers, and the second writes the entries; an index
// is not known until the first has finished. The close must be the last call, so values and
// services are given back while the connection is open.
TEST_F(ReportTest, OneRunOpensWaitsWalksTwiceAndCloses) {
  platform.gpus = {FullGPU(1)};
  for (const auto& report : kReports) {
    platform.ClearCalls();
    TakeEntries(report.run());
    EXPECT_EQ(
        RosterCalls(platform.calls),
        (std::vector<std::string>{"GPURosterOpen", "GPURosterWaitForPublish 240000",
                                  "GPURosterForEachGPU", "GPURosterForEachGPU", "GPURosterClose"}))
        << report.name;
    // The board gate comes first, and nothing follows the close.
    EXPECT_EQ(platform.calls.front(), "RegistryEntryFromPath DeviceTree:/") << report.name;
    EXPECT_EQ(platform.calls.back(), "GPURosterClose") << report.name;
  }
}

TEST_F(ReportTest, SecondPassReadsTheBusNumberAgainBeforeTheCollectors) {
  platform.gpus = {FullGPU(1)};
  TakeEntries(getGPUFirmwareList());
  const auto& calls = platform.calls;
  // The inner search finds the first walk, and the outer one starts just past it to find the
  // second.
  const auto secondPass =
      std::find(std::find(calls.begin(), calls.end(), "GPURosterForEachGPU") + 1, calls.end(),
                "GPURosterForEachGPU");
  ASSERT_NE(secondPass, calls.end());
  // The three calls right after the second walk begins are the discrete check, the service and the
  // bus number. The index depends on that number, so it must be read before a collector builds a
  // key.
  EXPECT_EQ(std::vector<std::string>(secondPass + 1, secondPass + 4),
            (std::vector<std::string>{"GPURosterGPUIsDiscrete gpu0",
                                      "GPURosterGPUCopyRegistryService gpu0",
                                      "GPURosterGPUCopyProperty gpu0 pci-bus-number"}));
}

}  // namespace
}  // namespace kestrel::testing
