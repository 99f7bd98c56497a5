// SPDX-License-Identifier: MIT
#include "stats/index_table.h"

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "stats_fixture.h"

namespace kestrel::testing {
namespace {

// The valid part of the table.
std::vector<std::int32_t> ValidTable() {
  return {GPUIndexArray.begin(), GPUIndexArray.begin() + DiscreeteGPUs};
}

// Bus 1 would sort before the other GPU if it could be read, so a place at the end of the table
// shows that it was not.
ScriptedGPU WithoutService(const std::string& name) {
  ScriptedGPU gpu = NamedGPU(1, name);
  gpu.hasService = false;
  return gpu;
}

// Unlike a GPU without a service, this one can still be asked for its model, so it writes an entry
// under the last index.
ScriptedGPU WithoutBusNumber(const std::string& name) {
  ScriptedGPU gpu = NamedGPU(1, name);
  gpu.properties.erase("pci-bus-number");
  return gpu;
}

using IndexTableTest = StatsTest;

// `table` is the expected valid part of GPUIndexArray after the run, and `models` the expected
// entries. They differ in length when a GPU takes an index but writes nothing.
struct NumberingCase {
  const char* name;
  std::vector<ScriptedGPU> gpus;
  std::vector<std::int32_t> table;
  Entries models;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const NumberingCase& c, std::ostream* os) { *os << c.name; }

class Numbering : public StatsTest, public ::testing::WithParamInterface<NumberingCase> {};

// The report has to run before ValidTable is called, because the table is global state that the
// run fills.
TEST_P(Numbering, IndexFollowsAscendingBusNumber) {
  platform.gpus = GetParam().gpus;
  const Entries entries = TakeEntries(gpustatistics_get_static_statistics());
  EXPECT_EQ(ValidTable(), GetParam().table);
  EXPECT_EQ(entries, GetParam().models);
}

INSTANTIATE_TEST_SUITE_P(
    IndexTable, Numbering,
    ::testing::Values(
        NumberingCase{"BusesOfferedOutOfOrder",
                      {NamedGPU(5, "five"), NamedGPU(2, "two"), NamedGPU(9, "nine")},
                      {2, 5, 9},
                      {{"GFX0_model", "two"}, {"GFX1_model", "five"}, {"GFX2_model", "nine"}}},
        NumberingCase{"SingleGPUGetsZero", {NamedGPU(7, "seven")}, {7}, {{"GFX0_model", "seven"}}},
        // A GPU without a service adds no entry but still takes the last index.
        NumberingCase{"WithoutServiceSortsLast",
                      {WithoutService("lost"), NamedGPU(4, "four")},
                      {4, kNoBusNumber},
                      {{"GFX0_model", "four"}}},
        NumberingCase{"WithoutBusNumberSortsLast",
                      {WithoutBusNumber("nobus"), NamedGPU(200, "high")},
                      {200, kNoBusNumber},
                      {{"GFX0_model", "high"}, {"GFX1_model", "nobus"}}},
        // Alike in bus number and without an address, nothing tells them
        // apart: each still takes a position of its own, in the order offered,
        // so neither's entries replace the other's. (GPUs of several domains
        // on one bus are ordered by address: index_rule_test.cpp.)
        NumberingCase{"SameBusTakesOnePositionEach",
                      {NamedGPU(3, "early"), NamedGPU(3, "late")},
                      {3, 3},
                      {{"GFX0_model", "early"}, {"GFX1_model", "late"}}},
        NumberingCase{"BothWithoutBusNumberTakeOnePositionEach",
                      {WithoutBusNumber("early"), WithoutBusNumber("late")},
                      {kNoBusNumber, kNoBusNumber},
                      {{"GFX0_model", "early"}, {"GFX1_model", "late"}}},
        NumberingCase{"NonDiscreteTakesNoIndex",
                      {[] {
                         ScriptedGPU gpu = NamedGPU(1, "integrated");
                         gpu.discrete = false;
                         return gpu;
                       }(),
                       NamedGPU(6, "six")},
                      {6},
                      {{"GFX0_model", "six"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A GPU whose bus number is not in the table at the second pass keeps the
// index of the lookup before it.
struct ChangeCase {
  const char* name;
  // Alters the machine after the first pass has filled the table and before the second pass looks
  // each GPU up in it.
  std::function<void(std::vector<ScriptedGPU>&)> atSecondPass;
  Entries models;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangeBetweenPasses : public StatsTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeBetweenPasses, UnmatchedGPUKeepsThePreviousIndex) {
  // Not discrete during the first pass, so bus 1 is not in the table even if the GPU is discrete
  // by the second.
  ScriptedGPU integrated = NamedGPU(1, "became-discrete");
  integrated.discrete = false;
  platform.gpus = {NamedGPU(2, "two"), NamedGPU(3, "three"), integrated};
  // Passes are numbered from 0, so pass 1 is the second walk.
  platform.beforeEachPass = [&](int pass) {
    if (pass == 1) GetParam().atSecondPass(platform.gpus);
  };
  EXPECT_EQ(TakeEntries(gpustatistics_get_static_statistics()), GetParam().models);
}

// Both cases start with the table {2, 3}. In the first, "two" finds index 0, then "three" reports
// bus 8, finds nothing and overwrites GFX0_model. In the second, "two" gets 0 and "three" gets 1,
// then the GPU on bus 1 finds nothing, keeps 1 and replaces "three".
INSTANTIATE_TEST_SUITE_P(IndexTable, ChangeBetweenPasses,
                         ::testing::Values(ChangeCase{"BusNumberChanged",
                                                      [](auto& gpus) {
                                                        gpus[1].properties["pci-bus-number"] =
                                                            ScriptedValue::Number(8);
                                                      },
                                                      {{"GFX0_model", "three"}}},
                                           ChangeCase{"BecameDiscrete",
                                                      [](auto& gpus) { gpus[2].discrete = true; },
                                                      {{"GFX0_model", "two"},
                                                       {"GFX1_model", "became-discrete"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndexTableTest, UnmatchedLookupKeepsTheIndexOfAnEarlierCall) {
  platform.gpus = {NamedGPU(1, "one"), NamedGPU(3, "three")};
  // Run for its side effect: the last lookup, for bus 3, leaves the index at 1.
  TakeEntries(gpustatistics_get_static_statistics());
  platform.gpus = {NamedGPU(5, "moved")};
  platform.beforeEachPass = [&](int pass) {
    // The first pass puts bus 5 in the table and the second reads 6, so the lookup fails and the 1
    // left by the earlier report is used.
    if (pass == 1) platform.gpus[0].properties["pci-bus-number"] = ScriptedValue::Number(6);
  };
  EXPECT_EQ(TakeEntries(gpustatistics_get_static_statistics()), (Entries{{"GFX1_model", "moved"}}));
}

TEST_F(IndexTableTest, EleventhDiscreteGPUStaysOutOfTheTable) {
  // Buses are offered from 10 down to 1, so the table is filled in reverse and the expected order
  // depends on the sort.
  for (int bus = 10; bus > 0; --bus) platform.gpus.push_back(NamedGPU(bus, std::to_string(bus)));
  // Bus 0 would sort to the front if it were admitted, which would change both the table and
  // GFX0_model.
  platform.gpus.push_back(NamedGPU(0, "eleventh"));
  const Entries entries = TakeEntries(gpustatistics_get_static_statistics());
  EXPECT_EQ(DiscreeteGPUs, 10);
  EXPECT_EQ(ValidTable(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // It has no index of its own, so it writes nothing: every index keeps the
  // GPU that the table gives it.
  EXPECT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries.at("GFX0_model"), "1");
  EXPECT_EQ(entries.at("GFX9_model"), "10");
}

// `count` is the number of valid entries; `before` is written from the front of the table, and as
// many entries as `after` holds are compared.
struct SortCase {
  std::int32_t count;
  std::vector<std::int32_t> before;
  std::vector<std::int32_t> after;
};

// With a count of 2, {3, 2, 1} becomes {2, 3, 1}: the 1 lies past the valid part and stays where
// it is. Counts 0 and 1 change nothing, and the case with two 666 entries shows that duplicates
// are kept.
TEST(SortIndexArray, SortsOnlyTheValidEntriesAscending) {
  const std::vector<SortCase> cases = {
      {0, {3, 2, 1}, {3, 2, 1}},
      {1, {3, 2, 1}, {3, 2, 1}},
      {2, {3, 2, 1}, {2, 3, 1}},
      {3, {3, 2, 1}, {1, 2, 3}},
      {4, {666, 7, 666, 0}, {0, 7, 666, 666}},
      {3, {-1, 5, -7}, {-7, -1, 5}},
      {10, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    ResetIndexState();
    std::copy(c.before.begin(), c.before.end(), GPUIndexArray.begin());
    DiscreeteGPUs = c.count;
    SortIndexArray();
    EXPECT_EQ(
        std::vector<std::int32_t>(GPUIndexArray.begin(), GPUIndexArray.begin() + c.after.size()),
        c.after)
        << "count " << c.count;
  }
  // No fixture cleans up after this plain TEST, so the global table and count are put back by
  // hand.
  ResetIndexState();
}

TEST(SortIndexArray, OrdersEqualBusNumbersByTheAddressKeysThatMoveWithThem) {
  ResetIndexState();
  GPUIndexArray = {3, 3, 1, 3};
  GPUAddressArray = {9, 2, 5, kNoAddressKey};
  DiscreeteGPUs = 4;
  SortIndexArray();
  EXPECT_EQ(std::vector<std::int32_t>(GPUIndexArray.begin(), GPUIndexArray.begin() + 4),
            (std::vector<std::int32_t>{1, 3, 3, 3}));
  EXPECT_EQ(std::vector<std::uint64_t>(GPUAddressArray.begin(), GPUAddressArray.begin() + 4),
            (std::vector<std::uint64_t>{5, 2, 9, kNoAddressKey}));
  ResetIndexState();
}

// What a freshly loaded library does depends on no earlier test: these run
// in a new process of their own.
class FreshProcess : public ::testing::Test {
 protected:
  // The threadsafe style starts the test program anew for the child. The fast style only forks,
  // and the child would inherit the index state left by earlier tests.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Prints the keys of `dictionary` and ends the process.
[[noreturn]] void ExitWithKeys(StatisticsDictionary dictionary) {
  // The keys go to stderr because EXPECT_EXIT matches its pattern against that stream.
  for (const auto& [key, value] : TakeEntries(dictionary))
    std::fprintf(stderr, "key=%s\n", key.c_str());
  // Status 0 is what ExitedWithCode(0) expects; returning from the statement instead would fail
  // the death test.
  std::exit(0);
}

// The table holds bus 5 but the second pass reads 7, so no lookup has ever matched and the index
// still has its initial value of 9. The fixture is not StatsTest, whose SetUp would assign that 9
// itself and hide what the library starts with.
TEST_F(FreshProcess, FirstLookupWithoutMatchGivesNine) {
  EXPECT_EXIT(
      {
        ScriptedBackend platform;
        platform.boardId = ScriptedValue::Text(kType1Board);
        platform.gpus = {NamedGPU(5, "moved")};
        platform.beforeEachPass = [&](int pass) {
          if (pass == 1) platform.gpus[0].properties["pci-bus-number"] = ScriptedValue::Number(7);
        };
        ExitWithKeys(gpustatistics_get_static_statistics());
      },
      ::testing::ExitedWithCode(0), "^key=GFX9_model\n$");
}

// The collector is called directly, without a report to look up an index first. The index part of
// the key is therefore still empty, giving GFX_device-id where a report would give, for example,
// GFX0_device-id. The anchored pattern also proves that this is the sole key.
TEST_F(FreshProcess, CollectorBeforeAnyReportHasNoPrefix) {
  EXPECT_EXIT(
      {
        ScriptedBackend platform;
        platform.gpus = {ScriptedGPU::OnBus(1)};
        platform.gpus[0].properties["device-id"] = ScriptedValue::Data("\xdf\x67");
        StatisticsDictionary dictionary = StatisticsDictionaryCreate();
        GPURosterRef roster = GPURosterOpen();
        GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) { get_gpu_DevID(gpu, dictionary); });
        GPURosterClose(roster);
        ExitWithKeys(dictionary);
      },
      ::testing::ExitedWithCode(0), "^key=GFX_device-id\n$");
}

}  // namespace
}  // namespace kestrel::testing
