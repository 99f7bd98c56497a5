// SPDX-License-Identifier: MIT
// `kestrel check --expect FILE` and `kestrel metrics --expect FILE` on the
// sample machines: each kind of expectation, each outcome, and the exit
// status that tells them apart.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "system_support.h"

namespace kestrel::testing {
namespace {

// Runs the real command line program on recorded machine trees and compares its exit status,
// standard output and standard error with literal text. A test builds a policy with Policy from
// matching lines and expected values, stores it through the fixture's Write, and hands the path to
// a child process started by Kestrel, which points KESTREL_FSROOT at the chosen sample. The cases
// sit in tables walked by one loop per test. Together they fix the statuses: 0 for nothing to fail
// on, 1 for an unreadable machine, 2 for wrong usage, 3 for a failed expectation, 4 for a bad
// policy file.
std::string Sample(const std::string& name) {
  return std::string(KESTREL_SOURCE_DIR) + "/examples/machines/" + name;
}

// Need not exist on the host: the metrics test looks for it first and leaves out the lint when it
// cannot be executed.
constexpr const char* kPromtool = "/usr/bin/promtool";

const std::string kExample = std::string(KESTREL_SOURCE_DIR) + "/tools/policy/example.yml";

ProgramResult Kestrel(const std::string& root, const std::vector<std::string>& arguments) {
  return RunKestrel(arguments, {{"KESTREL_FSROOT", root}, {"PATH", "/usr/bin:/bin"}});
}

// A policy of one kind matching `ids`, expecting `expect` (lines indented 6).
std::string Policy(const std::string& ids, const std::string& expect) {
  return "kinds:\n"
         "  - name: fleet GPU\n" +
         ids + "    expect:\n" + expect;
}

// Two whole lines, so more match lines such as `driver` can be appended before the text goes to
// Policy. A third line here would shift the line numbers that the wrong-file test expects.
const std::string kX700 = "    vendor: '7c1a'\n    device: '5c30'\n";   // amdgpu-awake
const std::string kG5120 = "    vendor: '3a5e'\n    device: '2b84'\n";  // nvidia-suspended*
const std::string kX580 = "    vendor: '7c1a'\n    device: '5c20'\n";   // type1-two-gpus GFX0

// GoogleTest builds a new fixture for each test, so the folder and the file counter start afresh
// and tests cannot see one another's policies.
class CheckTest : public ::testing::Test {
 protected:
  // The counter rises before use, giving policy1.yml, policy2.yml and so on, so a later call in
  // the same test leaves earlier files alone.
  std::string Write(const std::string& text) {
    const std::string path = scratch_.Path("policy" + std::to_string(++files_) + ".yml");
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before a child process opens it.
    std::ofstream(path) << text;
    return path;
  }
  ScratchDir scratch_;
  int files_ = 0;
};

TEST_F(CheckTest, EachExpectationAndOutcomeOnTheSamples) {
  // The expected results follow a few rules. A GPU line names the differing facts first, then the
  // unknown ones, whatever their order in the policy: `rom_version` comes first in the "differs
  // and unknown" policy but last in its output. A GPU that no kind matches still gets a line, and
  // an integrated GPU gets none even if a kind names its ids.
  const struct {
    const char* what;
    const char* machine;
    // Quotes in the YAML matter where a plain value would look like a number: 0e32 reads as a
    // float and 590.44 as a decimal, while 590.44.2 can only be text.
    std::string policy;
    std::vector<std::string> options;
    // A differing fact gives 3. An unknown fact gives 0, or 3 with `--strict`. A GPU without a
    // policy gives 0 even with `--strict`.
    int status;
    // The whole of standard output, so a missing or extra GPU line fails the case. In the escaping
    // case the policy holds "sm\ec" in double quotes, where YAML turns \e into the byte 0x1b; the
    // program must print that byte as the four characters \x1b, giving sm\x1bc.
    std::string out;
  } cases[] = {
      {"exact values",
       "amdgpu-awake",
       Policy(kX700 + "    driver: amdgpu\n",
              "      rom_part_number: 113-D71407-102\n      rom_build: '00172044'\n"),
       {},
       0,
       "GFX0 0000:03:00.0 \"fleet GPU\": compliant\n"},
      {"an exact value differs",
       "amdgpu-awake",
       Policy(kX700, "      rom_version: 113-D71407-103\n"),
       {},
       3,
       "GFX0 0000:03:00.0 \"fleet GPU\": differs: rom_version expected \"113-D71407-103\", "
       "found \"113-D71407-102\"\n"},
      {"a set holds",
       "amdgpu-awake",
       Policy(kX700, "      firmware_versions: {smc: ['0x00413b00', '0x00413c00']}\n"),
       {},
       0,
       "GFX0 0000:03:00.0 \"fleet GPU\": compliant\n"},
      {"a set differs",
       "amdgpu-awake",
       Policy(kX700, "      firmware_versions:\n        mec: ['0x000001f9', '0x000001fa']\n"),
       {},
       3,
       "GFX0 0000:03:00.0 \"fleet GPU\": differs: firmware_versions.mec expected one of "
       "\"0x000001f9\", \"0x000001fa\", found \"0x000001f8\"\n"},
      {"a lowest version holds",
       "nvidia-suspended-590",
       Policy(kG5120,
              "      rom_version: {at_least: 95.04.65.00.13}\n"
              "      driver_version: {at_least: '590.44'}\n"),
       {},
       0,
       "GFX0 0000:01:00.0 \"fleet GPU\": compliant\n"},
      {"a lowest version differs",
       "nvidia-suspended-590",
       Policy(kG5120, "      driver_version: {at_least: 590.44.2}\n"),
       {},
       3,
       "GFX0 0000:01:00.0 \"fleet GPU\": differs: driver_version expected at least "
       "\"590.44.2\", found \"590.44.01\"\n"},
      {"asleep under an older driver: unknown",
       "nvidia-suspended",
       Policy(kG5120,
              "      rom_version: {at_least: 95.04.65.00.13}\n"
              "      driver_version: 580.82.09\n"),
       {},
       0,
       "GFX0 0000:01:00.0 \"fleet GPU\": unknown: rom_version (asleep)\n"},
      {"unknown fails when strict",
       "nvidia-suspended",
       Policy(kG5120, "      rom_version: {at_least: 95.04.65.00.13}\n"),
       {"--strict"},
       3,
       "GFX0 0000:01:00.0 \"fleet GPU\": unknown: rom_version (asleep)\n"},
      {"differs and unknown",
       "nvidia-suspended",
       Policy(kG5120, "      rom_version: '1'\n      driver_version: 580.82.10\n"),
       {},
       3,
       "GFX0 0000:01:00.0 \"fleet GPU\": differs: driver_version expected \"580.82.10\", found "
       "\"580.82.09\"; unknown: rom_version (asleep)\n"},
      {"a fact the driver does not publish",
       "type1-two-gpus",
       Policy(kX580, "      rom_build: '1'\n"),
       {"--strict"},
       3,
       "GFX0 0000:01:00.0 \"fleet GPU\": unknown: rom_build (absent)\n"
       "GFX1 0000:03:00.0: no policy (vendor 7c1a, device 5c21)\n"},
      {"no kind matches: no failure",
       "type1-two-gpus",
       Policy(kX700, "      rom_build: '1'\n"),
       {"--strict"},
       0,
       "GFX0 0000:01:00.0: no policy (vendor 7c1a, device 5c20)\n"
       "GFX1 0000:03:00.0: no policy (vendor 7c1a, device 5c21)\n"},
      {"one GPU by its index",
       "type1-two-gpus",
       Policy(kX580, "      rom_version: x\n"),
       {"--index", "1"},
       0,
       "GFX1 0000:03:00.0: no policy (vendor 7c1a, device 5c21)\n"},
      {"one GPU by its address",
       "type1-two-gpus",
       Policy(kX580, "      rom_version: x\n"),
       {"-s", "01:00.0"},
       3,
       "GFX0 0000:01:00.0 \"fleet GPU\": differs: rom_version expected \"x\", found "
       "\"113-HX58-0105-A\"\n"},
      {"a subsystem that is not the GPU's",
       "amdgpu-awake",
       Policy(kX700 + "    subsystem_device: '0e32'\n", "      rom_version: x\n"),
       {},
       0,
       "GFX0 0000:03:00.0: no policy (vendor 7c1a, device 5c30)\n"},
      {"a name from the file is shown escaped",
       "amdgpu-awake",
       Policy(kX700, "      firmware_versions: {\"sm\\ec\": '1'}\n"),
       {},
       0,
       "GFX0 0000:03:00.0 \"fleet GPU\": unknown: firmware_versions.sm\\x1bc (absent)\n"},
      {"the integrated GPU is no part of it",
       "intel-igpu-dgpu",
       Policy("    vendor: '8086'\n    device: 'a7a0'\n", "      rom_version: x\n"),
       {"--strict"},
       0,
       "GFX0 0000:03:00.0: no policy (vendor 8086, device 56a0)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"check", "--expect", Write(c.policy)};
    // The options go after the policy path, so a pair such as `--index 1` stays together and
    // cannot be taken for the value of `--expect`.
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramResult result = Kestrel(Sample(c.machine), arguments);
    EXPECT_EQ(result.exitCode, c.status) << c.what << "\n" << result.out << result.err;
    EXPECT_EQ(result.out, c.out) << c.what;
    // Holds for status 3 too: a failed expectation is a result and belongs on standard output,
    // while standard error stays empty.
    EXPECT_EQ(result.err, "") << c.what;
  }
}

TEST_F(CheckTest, JsonCarriesEveryFieldWithWhatWasExpectedAndFound) {
  // One fact for each way to write an expectation: a list becomes `one_of`, a lowest version
  // `at_least`, and a plain value `equals`.
  const std::string policy = Write(Policy(kG5120,
                                          "      rom_version: [a, b]\n"
                                          "      driver_version: {at_least: '580'}\n"
                                          "      rom_build: '7'\n"));
  const ProgramResult result =
      Kestrel(Sample("nvidia-suspended"), {"check", "--json", "--expect", policy});
  // Two facts are unknown because the GPU sleeps, and without `--strict` that does not fail the
  // run.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // `found` and `reason` complement each other: a fact that was read has a value and a null
  // reason, an unknown one has a null value and a reason. 580.82.09 meets the lowest version 580,
  // yet the GPU as a whole is "unknown" because of the other two. The fields keep the order of the
  // policy.
  EXPECT_EQ(result.out,
            "[{\"index\": \"GFX0\", \"address\": \"0000:01:00.0\", \"vendor\": \"3a5e\", "
            "\"device\": \"2b84\", \"kind\": \"fleet GPU\", \"status\": \"unknown\", \"fields\": "
            "[{\"field\": \"rom_version\", \"status\": \"unknown\", \"expected\": {\"one_of\": "
            "[\"a\", \"b\"]}, \"found\": null, \"reason\": \"asleep\"}, {\"field\": "
            "\"driver_version\", \"status\": \"compliant\", \"expected\": {\"at_least\": "
            "\"580\"}, \"found\": \"580.82.09\", \"reason\": null}, {\"field\": \"rom_build\", "
            "\"status\": \"unknown\", \"expected\": {\"equals\": \"7\"}, \"found\": null, "
            "\"reason\": \"asleep\"}]}]\n");
  // This policy names another GPU, so `kind` is null and `fields` an empty list; the keys remain,
  // and a reader of the JSON need not test for their presence.
  const ProgramResult none =
      Kestrel(Sample("type1-two-gpus"), {"check", "--json", "--index", "0", "--expect", policy});
  EXPECT_EQ(none.out,
            "[{\"index\": \"GFX0\", \"address\": \"0000:01:00.0\", \"vendor\": \"7c1a\", "
            "\"device\": \"5c20\", \"kind\": null, \"status\": \"no_policy\", \"fields\": []}]\n");
}

// The file is read first: a wrong one is said, with its line, whatever the
// machine, and nothing is printed on standard output.
TEST_F(CheckTest, AWrongPolicyFileExitsFourWithItsLine) {
  const struct {
    const char* what;
    std::string policy;
    std::string err;  // after "FILE"; the parser's own words after "not YAML: " are its
  } cases[] = {
      {"a bad id", "kinds:\n  - name: a\n    vendor: '7c1a'\n    device: 5c3g\n",
       ":4: device wants a PCI id of 1 to 4 hex digits (\"10de\" or \"0x10de\"), not '5c3g'\n"},
      {"an unknown key", Policy(kX700, "      rom_version: a\n    firmware: b\n"),
       ":7: unknown key 'firmware' in a GPU kind (known: name, vendor, device, subsystem_vendor, "
       "subsystem_device, driver, model, expect)\n"},
      {"an empty set", Policy(kX700, "      rom_version: []\n"),
       ":6: rom_version wants a list of values that is not empty\n"},
      {"not YAML", "kinds:\n  - name: a\n   vendor: '1'\n", ":3: not YAML: "},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.policy);
    // A root that does not exist would give status 1 with a good policy. Getting 4 here shows that
    // the policy is judged before the machine is opened.
    for (const auto& machine : {Sample("amdgpu-awake"), std::string("/nonexistent")}) {
      const ProgramResult result = Kestrel(machine, {"check", "--expect", path});
      EXPECT_EQ(result.exitCode, 4) << c.what;
      EXPECT_EQ(result.out, "") << c.what;
      // Compared as a prefix, since the YAML parser's own words may follow.
      EXPECT_TRUE(result.err.starts_with(path + c.err)) << c.what << ": " << result.err;
    }
    // metrics writes nothing, and leaves the file it would replace as it was.
    const std::string output = scratch_.Path("kestrel.prom");
    // Opening for output truncates the file, so each case starts from the same content.
    std::ofstream(output) << "before\n";
    const ProgramResult metrics =
        Kestrel(Sample("amdgpu-awake"), {"metrics", "--output", output, "--expect", path});
    EXPECT_EQ(metrics.exitCode, 4) << c.what;
    // Status 4 alone would not show that the old file survived; its bytes do.
    EXPECT_EQ(ReadFileBytes(output), "before\n") << c.what;
    EXPECT_TRUE(metrics.err.starts_with(path + c.err)) << c.what << ": " << metrics.err;
  }
  // Write never makes this name, so the file is absent. There is no line to name, and the message
  // goes straight from the path to the system's error text.
  const ProgramResult missing =
      Kestrel(Sample("amdgpu-awake"), {"check", "--expect", scratch_.Path("none.yml")});
  EXPECT_EQ(missing.exitCode, 4);
  EXPECT_EQ(missing.err, scratch_.Path("none.yml") + ": cannot open: No such file or directory\n");
  // A folder does exist, so it gets a message of its own, with the same status 4.
  const ProgramResult folder =
      Kestrel(Sample("amdgpu-awake"), {"check", "--expect", scratch_.path()});
  EXPECT_EQ(folder.exitCode, 4);
  EXPECT_EQ(folder.err, scratch_.path() + ": not a regular file\n");
}

TEST_F(CheckTest, UsageAndUnreadableMachineKeepTheProgramsStatuses) {
  // The policy must be valid, or the last two cases would stop with status 4 before reaching the
  // machine.
  const std::string policy = Write(Policy(kX700, "      rom_version: a\n"));
  const struct {
    std::vector<std::string> arguments;
    std::string root;
    // 2 for arguments the command does not accept, including `--strict` with metrics and
    // `--expect` with gpus, and 1 for a root that cannot be opened.
    int status;
  } cases[] = {
      {{"check"}, Sample("amdgpu-awake"), 2},
      {{"check", "--expect"}, Sample("amdgpu-awake"), 2},
      {{"metrics", "--strict", "--expect", policy}, Sample("amdgpu-awake"), 2},
      {{"gpus", "--expect", policy}, Sample("amdgpu-awake"), 2},
      {{"check", "--expect", policy, "extra"}, Sample("amdgpu-awake"), 2},
      {{"check", "--expect", policy}, "/nonexistent", 1},
      {{"metrics", "--expect", policy}, "/nonexistent", 1},
  };
  for (const auto& c : cases) {
    const ProgramResult result = Kestrel(c.root, c.arguments);
    EXPECT_EQ(result.exitCode, c.status) << c.arguments.front() << " " << result.err;
    EXPECT_EQ(result.out, "") << c.arguments.front();
    EXPECT_NE(result.err, "") << c.arguments.front();
  }
}

// The shipped example loads, and no sample's GPU differs from it.
TEST_F(CheckTest, TheExamplePolicyLoadsOnEverySample) {
  for (const auto& name : SampleMachineNames()) {
    const ProgramResult result = Kestrel(Sample(name), {"check", "--expect", kExample});
    // Without `--strict`, unknown facts and GPUs without a policy also give 0, so this catches a
    // file that does not load or a value that differs.
    EXPECT_EQ(result.exitCode, 0) << name << "\n" << result.out << result.err;
  }
  // The loop would also pass if the example matched no GPU at all. This run shows that a kind
  // really applies and its values hold.
  const ProgramResult amdgpu = Kestrel(Sample("amdgpu-awake"), {"check", "--expect", kExample});
  EXPECT_EQ(amdgpu.out, "GFX0 0000:03:00.0 \"Harrier X700\": compliant\n");
}

TEST_F(CheckTest, MetricsGiveOneSeriesPerFactThatCouldBeRead) {
  // One policy with two kinds serves all three machines. The second kind is appended as plain
  // text, which works because Policy ends with the newline of its last expected value.
  const std::string policy = Write(Policy(kG5120,
                                          "      rom_version: '1'\n"
                                          "      driver_version: {at_least: '590'}\n") +
                                   "  - name: other\n" + kX700 +
                                   "    expect:\n      rom_build: '00172044'\n"
                                   "      firmware_versions: {smc: '0x1', mec: '0x000001f8'}\n");
  const struct {
    const char* machine;
    // The value is 1 when the fact holds and 0 when it differs, in the order of the policy:
    // 580.82.09 is below 590 and gives 0. On type1-two-gpus neither kind matches, so the heading
    // stands without series.
    std::string series;
  } cases[] = {
      // Asleep: no ROM version, so no series for it.
      {"nvidia-suspended",
       "kestrel_gpu_firmware_expected{index=\"GFX0\",address=\"0000:01:00.0\",field=\"driver_"
       "version\"} 0\n"},
      {"amdgpu-awake",
       "kestrel_gpu_firmware_expected{index=\"GFX0\",address=\"0000:03:00.0\",field=\"rom_"
       "build\"} 1\n"
       "kestrel_gpu_firmware_expected{index=\"GFX0\",address=\"0000:03:00.0\",field=\"firmware_"
       "versions.smc\"} 0\n"
       "kestrel_gpu_firmware_expected{index=\"GFX0\",address=\"0000:03:00.0\",field=\"firmware_"
       "versions.mec\"} 1\n"},
      {"type1-two-gpus", ""},
  };
  const std::string head =
      "# HELP kestrel_gpu_firmware_expected 1 when a firmware fact of a discrete GPU is what the "
      "policy of --expect says, 0 when it differs; no series when it cannot be read now or no "
      "kind of the policy matches the GPU.\n"
      "# TYPE kestrel_gpu_firmware_expected gauge\n";
  for (const auto& c : cases) {
    const ProgramResult with = Kestrel(Sample(c.machine), {"metrics", "--expect", policy});
    EXPECT_EQ(with.exitCode, 0) << with.err;
    // The comparison joins the output of two separate runs, so it holds as long as no other series
    // changes its value between them.
    const ProgramResult without = Kestrel(Sample(c.machine), {"metrics"});
    // The other series stay as they are; the family comes last.
    EXPECT_EQ(with.out, without.out + head + c.series) << c.machine;
    if (access(kPromtool, X_OK) != 0) continue;
    // The arguments after the script become $0 and $1, so paths with spaces need no quoting of
    // their own. A shell pipeline returns the status of its last command, so the exit code is
    // promtool's verdict; that of kestrel was checked above.
    const ProgramResult lint =
        RunProgram({"/bin/sh", "-c",
                    "\"$0\" metrics --expect \"$1\" | " + std::string(kPromtool) + " check metrics",
                    KESTREL_CLI, policy},
                   {{"KESTREL_FSROOT", Sample(c.machine)}, {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(lint.exitCode, 0) << c.machine << ": " << lint.out << lint.err;
  }
}

}  // namespace
}  // namespace kestrel::testing
