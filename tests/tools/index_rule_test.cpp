// SPDX-License-Identifier: MIT
// The reports and the listing number the same machine alike: GPUs that share
// a bus number (one per PCI domain) get an index each, ordered by domain,
// device and function, and where bus numbers differ the bus number alone
// decides.

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "entries.h"
#include "listing/gpu_listing.h"
#include "scripted_backend.h"

namespace kestrel::testing {
namespace {

constexpr const char* kTypeOneBoard = "Kor-3F1C08A2B7D45E90";

struct Offered {
  std::string address;              // "" for a platform that gives none
  std::optional<std::int64_t> bus;  // none: no "pci-bus-number"

  bool operator==(const Offered&) const = default;
};

struct TieCase {
  const char* name;
  std::vector<Offered> gpus;  // in the order the platform offers them
  // Each index's GPU, by its address, or "gpuN" (N its place in `gpus`) for
  // one without an address.
  std::vector<std::string> byIndex;
  bool anyOrder = true;  // the same numbering whichever order they are offered in
};

void PrintTo(const TieCase& c, std::ostream* os) { *os << c.name; }

std::string Tag(const std::vector<Offered>& gpus, std::size_t i) {
  return gpus[i].address.empty() ? "gpu" + std::to_string(i) : gpus[i].address;
}

// Discrete GPUs whose "model" is their tag, so the keys show who got which index.
std::vector<ScriptedGPU> Machine(const std::vector<Offered>& gpus) {
  std::vector<ScriptedGPU> machine;
  for (std::size_t i = 0; i < gpus.size(); ++i) {
    ScriptedGPU gpu;
    gpu.address = gpus[i].address;
    if (gpus[i].bus) gpu.properties["pci-bus-number"] = ScriptedValue::Number(*gpus[i].bus);
    gpu.properties["model"] = ScriptedValue::Text(Tag(gpus, i));
    machine.push_back(gpu);
  }
  return machine;
}

// Index to tag, as the static report keys them.
std::map<int, std::string> ReportedIndexes() {
  std::map<int, std::string> indexes;
  for (const auto& [key, value] : TakeEntries(gpustatistics_get_static_statistics())) {
    if (key.ends_with("_model")) indexes[key[3] - '0'] = value;
  }
  return indexes;
}

// Index to tag, as the listing gives them; a repeated index shows as a
// second tag for it.
std::map<int, std::string> ListedIndexes() {
  std::map<int, std::string> indexes;
  for (const auto& gpu : listing::ListGpus()) {
    if (gpu.index) indexes[*gpu.index] += (indexes.contains(*gpu.index) ? "," : "") + *gpu.model;
  }
  return indexes;
}

class TiesOfBusNumbers : public ::testing::TestWithParam<TieCase> {};

TEST_P(TiesOfBusNumbers, GiveOneIndexEachAlikeInReportsAndListing) {
  std::map<int, std::string> expected;
  for (std::size_t i = 0; i < GetParam().byIndex.size(); ++i) {
    expected[static_cast<int>(i)] = GetParam().byIndex[i];
  }
  std::vector<std::vector<Offered>> orders = {GetParam().gpus};
  if (GetParam().anyOrder) orders.emplace_back(GetParam().gpus.rbegin(), GetParam().gpus.rend());
  for (const auto& order : orders) {
    ScriptedBackend platform;
    platform.boardId = ScriptedValue::Text(kTypeOneBoard);
    platform.gpus = Machine(order);
    const std::string where = order == GetParam().gpus ? "as offered" : "reversed";
    EXPECT_EQ(ReportedIndexes(), expected) << where;
    EXPECT_EQ(ListedIndexes(), expected) << where;
  }
}

INSTANTIATE_TEST_SUITE_P(
    IndexRule, TiesOfBusNumbers,
    ::testing::Values(
        // The layout of a machine with six GPUs on four PCI domains.
        TieCase{"DomainsOfOneMachine",
                {{"0004:05:00.0", 5},
                 {"0004:06:00.0", 6},
                 {"0006:00:00.0", 0},
                 {"0007:00:00.0", 0},
                 {"0035:04:00.0", 4},
                 {"0035:05:00.0", 5}},
                {"0006:00:00.0", "0007:00:00.0", "0035:04:00.0", "0004:05:00.0", "0035:05:00.0",
                 "0004:06:00.0"}},
        TieCase{"BusBeforeDomain",
                {{"0001:02:00.0", 2}, {"0000:05:00.0", 5}},
                {"0001:02:00.0", "0000:05:00.0"}},
        TieCase{"DomainBeforeDevice",
                {{"0001:03:00.0", 3}, {"0000:03:1f.0", 3}},
                {"0000:03:1f.0", "0001:03:00.0"}},
        TieCase{"DeviceBeforeFunction",
                {{"0000:03:01.0", 3}, {"0000:03:00.7", 3}},
                {"0000:03:00.7", "0000:03:01.0"}},
        TieCase{"ThenFunction",
                {{"0000:03:00.1", 3}, {"0000:03:00.0", 3}},
                {"0000:03:00.0", "0000:03:00.1"}},
        TieCase{"WideDomains",
                {{"ffffffff:01:00.0", 1}, {"10000:01:00.0", 1}, {"0002:01:00.0", 1}},
                {"0002:01:00.0", "10000:01:00.0", "ffffffff:01:00.0"}},
        TieCase{"WithoutAddressAfterThoseWithOne",
                {{"", 3}, {"0005:03:00.0", 3}, {"0000:04:00.0", 4}},
                {"0005:03:00.0", "gpu0", "0000:04:00.0"},
                false},
        TieCase{"UnreadableAddressCountsAsNone",
                {{"GPU-3", 3}, {"0000:03:00.0", 3}},
                {"0000:03:00.0", "GPU-3"}},
        TieCase{
            "WithoutBusNumberByAddressAfterTheOthers",
            {{"0000:07:00.0", std::nullopt}, {"0000:02:00.0", std::nullopt}, {"0000:05:00.0", 5}},
            {"0000:05:00.0", "0000:02:00.0", "0000:07:00.0"}},
        // Nothing tells such GPUs apart: each still gets a position of its
        // own, in the order offered.
        TieCase{"AlikeTakeOneEachInTheOrderOffered",
                {{"", 3}, {"", 3}, {"", 1}},
                {"gpu2", "gpu0", "gpu1"},
                false},
        TieCase{"AlikeWithoutBusNumber",
                {{"", std::nullopt}, {"", std::nullopt}},
                {"gpu0", "gpu1"},
                false},
        // The eleventh, alike to the first, finds its position taken and
        // writes under none.
        TieCase{"EleventhAlikeIsLeftOut",
                {{"", 1},
                 {"", 2},
                 {"", 3},
                 {"", 4},
                 {"", 5},
                 {"", 6},
                 {"", 7},
                 {"", 8},
                 {"", 9},
                 {"", 10},
                 {"", 1}},
                {"gpu0", "gpu1", "gpu2", "gpu3", "gpu4", "gpu5", "gpu6", "gpu7", "gpu8", "gpu9"},
                false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel::testing
