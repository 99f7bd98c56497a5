// SPDX-License-Identifier: MIT
// Reading a firmware policy: what it allows, and the line of what it does not.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "check/policy.h"
#include "platform/gpu_fact_table.h"

namespace {

using kestrel::cli::check::Expectation;
using kestrel::cli::check::FieldName;
using kestrel::cli::check::ParsePolicy;
using kestrel::cli::check::Policy;
using kestrel::cli::check::PolicyFault;

// A kind's lines around `expect`'s own lines (each indented 6 spaces).
std::string OneKind(const std::string& expect) {
  return "kinds:\n"
         "  - name: X700\n"
         "    vendor: \"7c1a\"\n"
         "    device: \"5c30\"\n"
         "    expect:\n" +
         expect;
}

// The ids are written in several ways on purpose: with 0x and capitals, bare, in either quotes and
// shorter than four digits. All must come out as four lowercase hex digits without a prefix.
TEST(ParsePolicy, ReadsEveryFormOfExpectationAndId) {
  const auto load = ParsePolicy(
      "kinds:\n"
      "  - name: X700 fleet\n"
      "    vendor: 0x7C1A\n"
      "    device: 5c30\n"
      "    subsystem_vendor: '7c1a'\n"
      "    subsystem_device: \"e31\"\n"
      "    driver: amdgpu\n"
      "    model: Harrier X700\n"
      "    expect:\n"
      "      rom_version: 113-D71407-102\n"
      "      rom_build: {at_least: '00172044'}\n"
      "      firmware_versions:\n"
      "        smc:\n"
      "        - '0x00413c00'\n"
      "        - '0x00413d00'\n"
      "        sos: {at_least: 0x00270048}\n"
      "  - {name: G5120, vendor: '3a5e', device: '1', expect: {driver_version: '580.82'}}\n");
  // The fault is fetched only when the check fails. Fetching it from a load that holds a policy
  // would throw.
  ASSERT_TRUE(std::holds_alternative<Policy>(load)) << std::get<PolicyFault>(load).message;
  const Policy& policy = std::get<Policy>(load);
  ASSERT_EQ(policy.kinds.size(), 2u);
  const auto& kind = policy.kinds[0];
  EXPECT_EQ(kind.name, "X700 fleet");
  EXPECT_EQ(kind.vendor, "7c1a");
  EXPECT_EQ(kind.device, "5c30");
  EXPECT_EQ(kind.subsystemVendor, "7c1a");
  // Written as "e31": a short id is padded with zeros on the left to four digits.
  EXPECT_EQ(kind.subsystemDevice, "0e31");
  EXPECT_EQ(kind.driver, "amdgpu");
  EXPECT_EQ(kind.model, "Harrier X700");
  // The three keys under expect give four expectations, because firmware_versions yields one per
  // component, named with a dot after the fact. They keep the order of the text.
  const struct {
    std::string field;
    Expectation::Kind kind;
    std::vector<std::string> values;
  } expected[] = {
      {"rom_version", Expectation::Kind::kEquals, {"113-D71407-102"}},
      {"rom_build", Expectation::Kind::kAtLeast, {"00172044"}},
      {"firmware_versions.smc", Expectation::Kind::kOneOf, {"0x00413c00", "0x00413d00"}},
      {"firmware_versions.sos", Expectation::Kind::kAtLeast, {"0x00270048"}},
  };
  // Must stop the test on a mismatch, as the loop indexes both lists.
  ASSERT_EQ(kind.expect.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(FieldName(kind.expect[i]), expected[i].field);
    EXPECT_EQ(kind.expect[i].expected.kind, expected[i].kind) << expected[i].field;
    EXPECT_EQ(kind.expect[i].expected.values, expected[i].values) << expected[i].field;
  }
  EXPECT_EQ(policy.kinds[1].device, "0001");
  // Matches that the kind does not give stay empty rather than becoming empty text, so they can be
  // told from a value.
  EXPECT_FALSE(policy.kinds[1].driver);
  EXPECT_FALSE(policy.kinds[1].subsystemVendor);
}

// What Ansible's to_nice_yaml writes for a variable holding a policy.
TEST(ParsePolicy, ReadsWhatAnsibleWritesFromItsVariables) {
  // The keys come sorted, so expect stands before name and vendor, and a kind must be read whole
  // before a missing key can be reported. The list under smc is also indented no deeper than its
  // key.
  const auto load = ParsePolicy(
      "kinds:\n"
      "-   device: 5c30\n"
      "    expect:\n"
      "        firmware_versions:\n"
      "            smc:\n"
      "            - '0x00413c00'\n"
      "        rom_build:\n"
      "            at_least: 00172044\n"
      "    name: Harrier X700\n"
      "    vendor: 7c1a\n");
  ASSERT_TRUE(std::holds_alternative<Policy>(load)) << std::get<PolicyFault>(load).message;
  const auto& kind = std::get<Policy>(load).kinds.at(0);
  // One for the smc component and one for rom_build. The first comes from firmware_versions, which
  // stands first in the text, so rom_build is at index 1 below.
  ASSERT_EQ(kind.expect.size(), 2u);
  // YAML would read 00172044 as a number elsewhere; here its digits stay.
  EXPECT_EQ(kind.expect[1].expected.values.at(0), "00172044");
}

TEST(ParsePolicy, AWrongFileSaysItsLineAndWhatIsWrong) {
  const struct {
    const char* what;
    std::string text;
    int line;
    std::string message;
  } cases[] = {
      {"empty", "", 0, "the policy is empty"},
      {"not YAML", "kinds: [\n", 2, "not YAML"},
      {"not a mapping", "- a\n", 1, "the policy wants a mapping"},
      {"unknown top key", "kind:\n  - name: a\n", 1, "unknown key 'kind' in the policy"},
      {"kinds not a list", "kinds: {name: a}\n", 1, "kinds wants a list"},
      {"no kinds", "kinds: []\n", 1, "kinds wants a list of GPU kinds that is not empty"},
      {"a kind not a mapping", "kinds:\n  - X700\n", 2, "a GPU kind wants a mapping"},
      {"unknown kind key", "kinds:\n  - name: a\n    vendr: '1'\n", 3, "unknown key 'vendr'"},
      {"no vendor", "kinds:\n  - name: a\n    device: '1'\n    expect: {rom_build: b}\n", 2,
       "a GPU kind needs 'vendor'"},
      {"no name", "kinds:\n  - vendor: '1'\n    device: '1'\n    expect: {rom_build: b}\n", 2,
       "needs 'name'"},
      {"no expect", "kinds:\n  - name: a\n    vendor: '1'\n    device: '1'\n", 2, "needs 'expect'"},
      {"id too long", OneKind("      rom_build: a\n") + "    subsystem_device: '12345'\n", 7,
       "subsystem_device wants a PCI id of 1 to 4 hex digits"},
      {"id not hex", "kinds:\n  - name: a\n    vendor: 10g0\n", 3, "not '10g0'"},
      {"id a bare 0x", "kinds:\n  - name: a\n    vendor: 0x\n", 3, "not '0x'"},
      {"id a list", "kinds:\n  - name: a\n    vendor: [1]\n", 3, "vendor wants a text value"},
      {"empty name", "kinds:\n  - name: ''\n", 2, "name wants a text value that is not empty"},
      {"key without value", "kinds:\n  - name:\n    vendor: '1'\n", 2, "'name' has no value"},
      {"key twice", "kinds:\n  - name: a\n    name: b\n", 3, "'name' is given twice"},
      {"expect empty", OneKind("      {}\n"), 6, "expect wants a mapping that is not empty"},
      {"expect a list", OneKind("      - rom_build\n"), 6, "expect wants a mapping"},
      {"unknown fact", OneKind("      rom: a\n"), 6, "unknown key 'rom' in expect"},
      {"empty set", OneKind("      rom_build: []\n"), 6, "rom_build wants a list of values"},
      {"set of lists", OneKind("      rom_build: [[a]]\n"), 6, "each value of rom_build"},
      {"empty value", OneKind("      rom_build: ''\n"), 6, "rom_build wants a text value"},
      {"unknown bound", OneKind("      rom_build: {at_most: '2'}\n"), 6, "unknown key 'at_most'"},
      {"empty bound", OneKind("      rom_build: {}\n"), 6, "rom_build wants a mapping"},
      {"components a list", OneKind("      firmware_versions: [smc]\n"), 6,
       "firmware_versions wants a mapping"},
      {"component empty set", OneKind("      firmware_versions:\n        smc: []\n"), 7,
       "firmware_versions.smc wants a list"},
      {"version twice", OneKind("      rom_build: a\n      rom_build: b\n"), 7, "given twice"},
  };
  for (const auto& c : cases) {
    const auto load = ParsePolicy(c.text);
    // Ends the test if the text was accepted after all, since taking the fault from a policy would
    // throw and hide which case it was.
    ASSERT_TRUE(std::holds_alternative<PolicyFault>(load)) << c.what;
    const auto& fault = std::get<PolicyFault>(load);
    EXPECT_EQ(fault.line, c.line) << c.what << ": " << fault.message;
    // The expected text need only be a part of the message, so a row can give just the words that
    // matter, such as the value quoted back in "not '0x'".
    EXPECT_NE(fault.message.find(c.message), std::string::npos) << c.what << ": " << fault.message;
  }
}

// The policy names facts as the listing does: a renamed fact would leave
// every expectation of it unknown.
TEST(ParsePolicy, EveryExpectableFactIsAFactOfTheListing) {
  using kestrel::facts::Kind;
  // Runs over the policy's own list of names, so a fact newly made expectable is checked here
  // without a change to the test.
  for (const auto name : kestrel::cli::check::kExpectableFacts) {
    const auto* row = std::ranges::find(kestrel::facts::kFacts, name, &kestrel::facts::Fact::key);
    // Must stop the test: with no row found, the pointer is the table's end and the next line
    // would read past it.
    ASSERT_NE(row, std::end(kestrel::facts::kFacts)) << name;
    // Holds in both directions: the fact whose expectations are given per component must be a map
    // in the listing, and no other expectable fact may be one, since those are compared as a
    // single value.
    EXPECT_EQ(row->kind == Kind::kMap, name == kestrel::cli::check::kComponentFact) << name;
  }
}

}  // namespace
