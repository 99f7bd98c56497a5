// SPDX-License-Identifier: MIT
// One rule says whether a GPU sleeps, and the listing, doctor and metrics
// all answer it, for every pair of power-file values.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "power_cases.h"
#include "system_support.h"

namespace kestrel::testing {
namespace {

// Checks that three commands give the same answer on whether a GPU is awake. Each pair of runtime
// status and power state becomes a GPU of its own on one machine, with the expected answer kept
// beside its address. The program then runs once per command, and the address finds each GPU's
// part of the output. JsonWord, DoctorWord and MetricValue turn the one expected answer into each
// command's wording.
struct Pair {
  std::string address;
  std::string what;
  GPUAwake expected;
};

// Counts from bus 1, so no GPU lands on bus 0: position 0 gives 0000:01:00.0 and position 9 gives
// 0000:0a:00.0. Two hex digits are enough for 255 positions.
std::string Address(std::size_t position) {
  char text[16];
  std::snprintf(text, sizeof text, "0000:%02zx:00.0", position + 1);
  return text;
}

// The text after `marker` up to the first of `ends`, in what follows `from`.
std::string After(const std::string& text, const std::string& from, const std::string& marker,
                  const char* ends) {
  // A missing piece comes back as "<no ...>" text, so the comparison fails and names what was not
  // found. The marker is sought from the start of `from`, not from its end, so both may be the
  // same string.
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return "<no " + from + ">";
  const std::size_t start = text.find(marker, at);
  if (start == std::string::npos) return "<no " + marker + ">";
  const std::size_t value = start + marker.size();
  // When none of `ends` follows, the count becomes huge and substr stops at the end of the text.
  return text.substr(value, text.find_first_of(ends, value) - value);
}

const char* JsonWord(GPUAwake awake) {
  return awake == GPUAwake::kAwake ? "true" : awake == GPUAwake::kAsleep ? "false" : "null";
}

const char* DoctorWord(GPUAwake awake) {
  return awake == GPUAwake::kAwake    ? "awake"
         : awake == GPUAwake::kAsleep ? "asleep"
                                      : "asleep or awake: not known";
}

// The series' value, or "none" when the GPU has none.
const char* MetricValue(GPUAwake awake) {
  return awake == GPUAwake::kAwake ? "0" : awake == GPUAwake::kAsleep ? "1" : "none";
}

TEST(AwakeRule, TheListingDoctorAndMetricsAnswerTheOneRuleForEveryPair) {
  FixtureTree tree;
  std::vector<Pair> pairs;
  for (const auto& status : RuntimeStatusCases()) {
    for (const auto& state : PowerStateCases()) {
      // The address comes from the number of pairs so far, so it must be taken before this pair is
      // added.
      Pair pair{Address(pairs.size()), std::string(status.name) + " " + state.name,
                ExpectedAwake(status, state)};
      LayPowerFiles(tree, tree.AddPciDevice(pair.address), status, state);
      pairs.push_back(std::move(pair));
    }
  }
  const Environment on = {{"KESTREL_FSROOT", tree.root()}, {"PATH", FakeToolPath()}};
  const ProgramResult gpus = RunKestrel({"gpus", "--json"}, on);
  ASSERT_EQ(gpus.exitCode, 0) << gpus.err;
  const ProgramResult doctor = RunKestrel({"doctor"}, on);
  const ProgramResult metrics = RunKestrel({"metrics"}, on);
  ASSERT_EQ(metrics.exitCode, 0) << metrics.err;
  for (const auto& pair : pairs) {
    // The value ends at a comma, or at a brace when it is the last one in its object.
    EXPECT_EQ(After(gpus.out, "\"address\": \"" + pair.address + "\"", "\"awake\": ", ",}"),
              JsonWord(pair.expected))
        << pair.what;
    const std::string line = "power: " + pair.address + " ";
    // The answer is cut to the length of the expected word, so whatever follows that word on the
    // line is not compared.
    EXPECT_EQ(After(doctor.out, line, line, "(,\n")
                  .substr(0, std::string(DoctorWord(pair.expected)).size()),
              DoctorWord(pair.expected))
        << pair.what;
    const std::string series = "address=\"" + pair.address + "\"} ";
    const std::string suspended = "kestrel_gpu_runtime_suspended{";
    const std::size_t family = metrics.out.find(suspended);
    const std::size_t at = metrics.out.find(series, family);
    // The same address label can also occur in a later metric family. The series counts only if
    // the nearest "# TYPE" line before it is also the nearest one before the suspended family;
    // otherwise the GPU has no value there and "none" is expected.
    const bool inFamily = at != std::string::npos &&
                          metrics.out.rfind("# TYPE", at) == metrics.out.rfind("# TYPE", family);
    EXPECT_EQ(inFamily ? metrics.out.substr(at + series.size(), 1) : "none",
              MetricValue(pair.expected))
        << pair.what;
  }
}

}  // namespace
}  // namespace kestrel::testing
