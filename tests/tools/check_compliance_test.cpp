// SPDX-License-Identifier: MIT
// A listed GPU against a policy: which kind it is, and how each fact stands.

#include <errno.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>

#include "check/compliance.h"

namespace {

using kestrel::cli::check::Fails;
using kestrel::cli::check::FieldName;
using kestrel::cli::check::Judge;
using kestrel::cli::check::KindOf;
using kestrel::cli::check::Outcome;
using kestrel::cli::check::ParsePolicy;
using kestrel::cli::check::Policy;
using kestrel::listing::GpuListing;

// Throws instead of asserting because gtest's ASSERT macros can only leave a function that returns
// void. The exception fails the test that called, so a typo in a test policy is not taken for a
// verdict.
Policy Parsed(const std::string& text) {
  auto load = ParsePolicy(text);
  if (!std::holds_alternative<Policy>(load)) throw std::runtime_error("the test policy is wrong");
  return std::get<Policy>(load);
}

// A GPU with the facts given by their listing keys, every other one absent.
GpuListing Gpu(const std::map<std::string, std::string>& facts) {
  GpuListing gpu;
  gpu.discrete = true;
  // Walks the whole fact table, not the map given, so the listing has one entry per known fact and
  // those the case leaves out are there with no value. A key that the table does not have adds no
  // entry, so a misspelt one reads as an absent fact.
  for (const auto& fact : kestrel::facts::kFacts) {
    const auto found = facts.find(std::string(fact.key));
    // The entry keeps the address of the table's own row, so the loop must bind by reference: a
    // copy would leave the pointer dangling.
    gpu.named.push_back(
        {&fact, found != facts.end() ? std::optional(found->second) : std::nullopt});
  }
  // The listing has fields of its own for these two, which stay at their defaults when the case
  // does not give them.
  if (facts.contains("driver")) gpu.driver = facts.at("driver");
  if (facts.contains("model")) gpu.model = facts.at("model");
  return gpu;
}

// The first three kinds share vendor and device and differ in one further match, so their order
// decides when several fit. The last one asks for the ids alone, on another device.
const char* const kKinds =
    "kinds:\n"
    "  - {name: by subsystem, vendor: '7c1a', device: '5c30', subsystem_device: '0e31',\n"
    "     expect: {rom_build: a}}\n"
    "  - {name: by driver, vendor: '7c1a', device: '5c30', driver: amdgpu,\n"
    "     expect: {rom_build: a}}\n"
    "  - {name: by model, vendor: '7c1a', device: '5c30', model: Harrier X700,\n"
    "     expect: {rom_build: a}}\n"
    "  - {name: by ids, vendor: '7c1a', device: '5c31', expect: {rom_build: a}}\n";

// A GPU with subsystem 0e31 and driver amdgpu fits the first two kinds and gets the first; with
// 0e32 it falls through to the second. A fact that the kind does not name, such as the driver
// nvidia on device 5c31, does not stand in the way.
TEST(KindOf, TheFirstKindWhoseEveryGivenMatchHolds) {
  const Policy policy = Parsed(kKinds);
  const struct {
    std::map<std::string, std::string> facts;
    const char* kind;  // null: none
  } cases[] = {
      {{{"vendor", "7c1a"}, {"device", "5c30"}, {"subsystem_device", "0e31"}, {"driver", "amdgpu"}},
       "by subsystem"},
      {{{"vendor", "7c1a"}, {"device", "5c30"}, {"subsystem_device", "0e32"}, {"driver", "amdgpu"}},
       "by driver"},
      {{{"vendor", "7c1a"}, {"device", "5c30"}, {"model", "Harrier X700"}}, "by model"},
      // What a kind names must be there: an absent driver is no match.
      {{{"vendor", "7c1a"}, {"device", "5c30"}}, nullptr},
      {{{"vendor", "7c1a"}, {"device", "5c31"}, {"driver", "nvidia"}}, "by ids"},
      {{{"vendor", "7c1b"}, {"device", "5c31"}}, nullptr},
      {{{"device", "5c31"}}, nullptr},
  };
  for (const auto& c : cases) {
    const auto* kind = KindOf(policy, Gpu(c.facts));
    if (c.kind == nullptr) {
      // The name is read only when the check fails, which is when there is a kind to read it from.
      EXPECT_EQ(kind, nullptr) << kind->name;
    } else {
      ASSERT_NE(kind, nullptr) << c.kind;
      EXPECT_EQ(kind->name, c.kind);
    }
  }
}

TEST(Judge, EachFieldAndTheGpuAsAWhole) {
  // One expectation of each form: a single value, a set and a lower bound for one component. The
  // outcomes in the table below follow this order.
  const Policy policy = Parsed(
      "kinds:\n"
      "  - name: X700\n"
      "    vendor: '7c1a'\n"
      "    device: '5c30'\n"
      "    expect:\n"
      "      rom_part_number: 113-D71407-102\n"
      "      rom_build: ['00172044', '00172050']\n"
      "      firmware_versions: {smc: {at_least: '0x00413c00'}}\n");
  // Meets all three: 00172050 is the second build of the set, and smc 0x00413d00 is above
  // 0x00413c00. The policy says nothing of mec, which therefore changes no outcome.
  const std::map<std::string, std::string> good = {
      {"vendor", "7c1a"},
      {"device", "5c30"},
      {"rom_part_number", "113-D71407-102"},
      {"rom_build", "00172050"},
      {"firmware_versions", "mec=0x000001f8\nsmc=0x00413d00\n"},
  };
  const auto with = [&](const std::string& key, const std::optional<std::string>& value) {
    auto facts = good;
    // Both arms are cast to void because assignment and erase return types that the conditional
    // operator cannot join.
    value ? void(facts[key] = *value) : void(facts.erase(key));
    return facts;
  };
  const struct {
    const char* what;
    std::map<std::string, std::string> facts;
    Outcome outcome;
    std::vector<Outcome> fields;
  } cases[] = {
      {"all as expected",
       good,
       Outcome::kCompliant,
       {Outcome::kCompliant, Outcome::kCompliant, Outcome::kCompliant}},
      {"a part number differs",
       with("rom_part_number", "113-D71407-101"),
       Outcome::kDiffers,
       {Outcome::kDiffers, Outcome::kCompliant, Outcome::kCompliant}},
      {"a build of none of the set",
       with("rom_build", "00172045"),
       Outcome::kDiffers,
       {Outcome::kCompliant, Outcome::kDiffers, Outcome::kCompliant}},
      {"a component below the lowest",
       with("firmware_versions", "smc=0x00413b00\n"),
       Outcome::kDiffers,
       {Outcome::kCompliant, Outcome::kCompliant, Outcome::kDiffers}},
      {"a component not listed",
       with("firmware_versions", "mec=0x000001f8\n"),
       Outcome::kUnknown,
       {Outcome::kCompliant, Outcome::kCompliant, Outcome::kUnknown}},
      {"no build",
       with("rom_build", std::nullopt),
       Outcome::kUnknown,
       {Outcome::kCompliant, Outcome::kUnknown, Outcome::kCompliant}},
      {"differs outweighs unknown",
       [&] {
         // Two facts change here: the missing build alone would make the GPU unknown, the wrong
         // part number makes it differ, and the whole must come out as differing.
         auto facts = with("rom_build", std::nullopt);
         facts["rom_part_number"] = "x";
         return facts;
       }(),
       Outcome::kDiffers,
       {Outcome::kDiffers, Outcome::kUnknown, Outcome::kCompliant}},
  };
  for (const auto& c : cases) {
    const auto verdict = Judge(policy, Gpu(c.facts));
    ASSERT_NE(verdict.kind, nullptr) << c.what;
    EXPECT_EQ(verdict.outcome, c.outcome) << c.what;
    // Stops the test on a mismatch, since the loop below indexes both lists by the same position.
    ASSERT_EQ(verdict.fields.size(), c.fields.size()) << c.what;
    for (std::size_t i = 0; i < c.fields.size(); ++i)
      EXPECT_EQ(verdict.fields[i].outcome, c.fields[i])
          << c.what << ": " << FieldName(*verdict.fields[i].field);
    // The second argument is the strictness: without it only a differing GPU fails, with it an
    // unknown one does too. The row "no build" passes the first way and fails the second.
    EXPECT_EQ(Fails(verdict, false), c.outcome == Outcome::kDiffers) << c.what;
    EXPECT_EQ(Fails(verdict, true), c.outcome != Outcome::kCompliant) << c.what;
  }
}

TEST(Judge, AnUnknownFactSaysWhy) {
  const Policy policy =
      Parsed("kinds: [{name: a, vendor: '3a5e', device: '2b84', expect: {rom_version: '1'}}]\n");
  GpuListing refused = Gpu({{"vendor", "3a5e"}, {"device", "2b84"}});
  // The key must be the one the policy expects, rom_version, for the error to explain that field;
  // the errno comes back by its name.
  refused.unavailable.push_back({"rom_version", EBUSY, "sys/bus/pci/devices/x/vbios_version"});
  GpuListing asleep = Gpu({{"vendor", "3a5e"}, {"device", "2b84"}});
  asleep.awake = false;
  // Copied from the sleeping GPU, so the two differ in this flag alone and the change of reason
  // can come from nothing else.
  GpuListing awake = asleep;
  awake.awake = true;
  const struct {
    const GpuListing& gpu;
    std::string reason;
  } cases[] = {
      {refused, "unavailable: EBUSY"},
      {asleep, "asleep"},
      {awake, "absent"},
  };
  for (const auto& c : cases) {
    const auto verdict = Judge(policy, c.gpu);
    ASSERT_EQ(verdict.fields.size(), 1u);
    EXPECT_EQ(verdict.fields[0].outcome, Outcome::kUnknown);
    EXPECT_EQ(verdict.fields[0].reason, c.reason);
    EXPECT_FALSE(verdict.fields[0].found);
  }
}

// Device 5c30 is in the policy but vendor 1234 is not, so no kind fits. Even the strict form lets
// such a GPU pass.
TEST(Judge, AGpuOfNoKindHasNoFieldsAndNeverFails) {
  const auto verdict = Judge(Parsed(kKinds), Gpu({{"vendor", "1234"}, {"device", "5c30"}}));
  EXPECT_EQ(verdict.kind, nullptr);
  EXPECT_TRUE(verdict.fields.empty());
  EXPECT_FALSE(Fails(verdict, true));
}

}  // namespace
