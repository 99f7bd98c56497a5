// SPDX-License-Identifier: MIT
// Why a report is empty: `kestrel doctor` on the samples and on broken
// machines, and what every report command says when it cannot read the machine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "fixture_tree.h"
#include "system_support.h"

namespace kestrel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Checks what the program says when its reports are empty or cannot be made, by running it on
// recorded samples and on small trees built with FixtureTree. For `doctor`, ExpectDoctor compares
// the whole step-by-step output of a DoctorCase, while other tests filter out the lines they care
// about with Lines. The search path is set along with the root, because the nvram tool is looked
// up there and not below KESTREL_FSROOT. The ReportCommands tests then separate two outcomes: an
// unreadable machine is an error with status 1, an unknown board an empty report with status 0 and
// one line of explanation.
std::string Sample(const std::string& name) {
  return std::string(KESTREL_SOURCE_DIR) + "/examples/machines/" + name;
}

// The path doctor must print when the search path is FakeToolPath(), whatever nvram the host may
// have.
std::string NvramPath() { return FakeNvram::ToolDir() + "/nvram"; }

// The update tool's line, which depends on the host only.
std::string UpdateToolLine() {
  // Looked up on the real host and not below KESTREL_FSROOT, so no sample can settle the answer
  // and the test has to ask at run time.
  return std::filesystem::exists("/usr/libexec/RomPatchRunner")
             ? "ok    update-tool: /usr/libexec/RomPatchRunner"
             : "warn  update-tool: /usr/libexec/RomPatchRunner absent: the update log has no "
               "tool report";
}

// A final newline ends the last line and does not start an empty one: "a\nb\n" gives "a" and "b".
// Empty lines in between are kept, so a stray blank line in the output fails a comparison.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    // Without a further newline `end` is npos and the count is huge; substr cuts it at the end of
    // the text, so an unfinished last line is kept whole.
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

struct DoctorCase {
  const char* name;
  std::string root;
  std::vector<std::string> lines;  // all but the update tool's, the next to last
  // 0 goes with the verdict "can collect", 1 with "cannot collect".
  int exitCode;
};

// Takes the lines in order and in full, so a new, dropped or moved step in doctor shows up in
// every case that uses it.
void ExpectDoctor(const DoctorCase& c) {
  const ProgramResult result =
      RunKestrel({"doctor"}, {{"KESTREL_FSROOT", c.root}, {"PATH", FakeToolPath()}});
  EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
  // Even a failing step is part of the report on standard output, so standard error stays empty.
  EXPECT_EQ(result.err, "") << c.name;
  std::vector<std::string> expected = c.lines;
  // Puts the line before the last element, the verdict: nvram, verdict becomes nvram, update tool,
  // verdict. `lines` must therefore not be empty and must end with the verdict.
  expected.insert(expected.end() - 1, UpdateToolLine());
  EXPECT_EQ(Lines(result.out), expected) << c.name;
}

// The status fills four characters and two spaces follow, so "ok" has four spaces after it and
// "FAIL" two. Comparisons are exact, and the spacing counts.
const std::string kCollects = "ok    reports: can collect";
const std::string kCannot = "FAIL  reports: cannot collect";

// The power line of a controller that publishes neither power file.
std::string NoPowerLine(const std::string& address) {
  // A status of "info" does not count against the machine: the type1 sample has three such lines
  // and still ends with "can collect".
  return "info  power: " + address + " asleep or awake: not known, and nothing read wakes it";
}

TEST(Doctor, WalksEachSampleMachine) {
  const std::string nvram = "ok    nvram: " + NvramPath();
  // Printed relative to the root, unlike the nvram path, which is a path on the host.
  const std::string ids = "ok    id-database: usr/share/misc/pci.ids";
  // The order is root, PCI devices, a display and a power line per controller, the count, the
  // board, the id database, the tools and the verdict. On type1 three controllers are read but two
  // counted, as the one on bus 0 is integrated. On the unknown board a single failing step is
  // enough for "cannot collect" and status 1.
  const DoctorCase cases[] = {
      {"type1",
       Sample("type1-two-gpus"),
       {"ok    root: " + Sample("type1-two-gpus") + " (KESTREL_FSROOT) opened",
        "ok    pci-devices: sys/bus/pci/devices/ read: 3 display controllers",
        "info  display-controller: 0000:00:02.0 integrated (bus 0 of domain 0): not reported",
        NoPowerLine("0000:00:02.0"), "ok    display-controller: 0000:01:00.0 discrete",
        NoPowerLine("0000:01:00.0"), "ok    display-controller: 0000:03:00.0 discrete",
        NoPowerLine("0000:03:00.0"), "ok    discrete-gpus: 2",
        "ok    board-id: Kor-3F1C08A2B7D45E90 from DMI sys/class/dmi/id/board_name",
        "ok    board-table: known, configuration type 1", ids, nvram, kCollects},
       0},
      {"device tree",
       Sample("devicetree-type3"),
       {"ok    root: " + Sample("devicetree-type3") + " (KESTREL_FSROOT) opened",
        "ok    pci-devices: sys/bus/pci/devices/ read: 1 display controller",
        "ok    display-controller: 0000:05:00.0 discrete", NoPowerLine("0000:05:00.0"),
        "ok    discrete-gpus: 1",
        "ok    board-id: Kor-C27A95E18B04D6F3 from the device tree, the first board-id below "
        "sys/firmware/devicetree/base",
        "ok    board-table: known, configuration type 3", ids, nvram, kCollects},
       0},
      {"unknown board",
       Sample("unknown-board"),
       {"ok    root: " + Sample("unknown-board") + " (KESTREL_FSROOT) opened",
        "ok    pci-devices: sys/bus/pci/devices/ read: 1 display controller",
        "ok    display-controller: 0000:02:00.0 discrete", NoPowerLine("0000:02:00.0"),
        "ok    discrete-gpus: 1",
        "ok    board-id: Sample-Board-X1 from DMI sys/class/dmi/id/board_name",
        "FAIL  board-table: not a known board: static, firmware and dynamic are empty", ids, nvram,
        kCannot},
       1},
  };
  for (const auto& c : cases) ExpectDoctor(c);
  // No search path is given, so the nvram line is not fixed here and the test looks for the board
  // line alone.
  const ProgramResult type2 =
      RunKestrel({"doctor"}, {{"KESTREL_FSROOT", Sample("type2-two-gpus")}});
  EXPECT_EQ(type2.exitCode, 0);
  EXPECT_THAT(type2.out, HasSubstr("ok    board-table: known, configuration type 2\n"));
}

TEST(Doctor, SaysWhatIsMissingOnABrokenMachine) {
  // Has a known board but no PCI folder, so the missing devices are the sole cause of failure.
  FixtureTree noDevices;
  noDevices.SetDmiBoardName("Kor-3F1C08A2B7D45E90");
  // The opposite: a controller is there, but it is integrated because of bus 0, and there is no
  // source for a board identifier.
  FixtureTree noBoard;
  noBoard.AddPciDevice("0000:00:02.0");
  const std::string nvram = "ok    nvram: " + NvramPath();
  const std::string noIds =
      "warn  id-database: none (usr/share/misc/pci.ids, usr/share/hwdata/pci.ids): no model "
      "names";
  // Steps that depend on a failed one are left out instead of failing again. Without a root there
  // are no lines for PCI devices, board-id or id database; without the PCI folder there are none
  // for controllers or their count. The nvram line stays in all cases, since it does not need the
  // root.
  const DoctorCase cases[] = {
      {"no root",
       "/nonexistent-kestrel-root",
       {"FAIL  root: /nonexistent-kestrel-root (KESTREL_FSROOT) cannot be opened: No such file "
        "or directory",
        "FAIL  board-table: not a known board: static, firmware and dynamic are empty", nvram,
        kCannot},
       1},
      {"root is a file",
       std::string(KESTREL_SOURCE_DIR) + "/README.md",
       {"FAIL  root: " + std::string(KESTREL_SOURCE_DIR) +
            "/README.md (KESTREL_FSROOT) cannot be opened: Not a directory",
        "FAIL  board-table: not a known board: static, firmware and dynamic are empty", nvram,
        kCannot},
       1},
      {"no sys/bus/pci/devices",
       noDevices.root(),
       {"ok    root: " + noDevices.root() + " (KESTREL_FSROOT) opened",
        "FAIL  pci-devices: sys/bus/pci/devices/ cannot be read",
        "ok    board-id: Kor-3F1C08A2B7D45E90 from DMI sys/class/dmi/id/board_name",
        "ok    board-table: known, configuration type 1", noIds, nvram, kCannot},
       1},
      {"integrated only, no board",
       noBoard.root(),
       {"ok    root: " + noBoard.root() + " (KESTREL_FSROOT) opened",
        "ok    pci-devices: sys/bus/pci/devices/ read: 1 display controller",
        "info  display-controller: 0000:00:02.0 integrated (bus 0 of domain 0): not reported",
        NoPowerLine("0000:00:02.0"), "FAIL  discrete-gpus: none: the reports have no GPU",
        "FAIL  board-id: none: neither sys/firmware/devicetree/base nor sys/class/dmi/id exists",
        "FAIL  board-table: not a known board: static, firmware and dynamic are empty", noIds,
        nvram, kCannot},
       1},
  };
  for (const auto& c : cases) ExpectDoctor(c);
}

TEST(Doctor, SaysOfEachControllerWhetherItSleeps) {
  // A controller counts as asleep in D3hot or D3cold, and also while suspending or resuming, when
  // it is not yet fully awake. D0 is awake even if runtime power management is "unsupported". When
  // both files exist their values are shown joined by a slash; a value that settles nothing is
  // shown in parentheses.
  const struct {
    const char* address;
    std::map<std::string, std::string> files;
    const char* line;
  } cases[] = {
      {"0000:01:00.0",
       {{"power_state", "D3cold"}, {"power/runtime_status", "suspended"}},
       "asleep (D3cold/suspended): left asleep, nothing read wakes it"},
      {"0000:02:00.0",
       {{"power/runtime_status", "suspending"}},
       "asleep (suspending): left asleep, nothing read wakes it"},
      {"0000:03:00.0",
       {{"power_state", "D3hot"}},
       "asleep (D3hot): left asleep, nothing read wakes it"},
      {"0000:04:00.0",
       {{"power_state", "D0"}, {"power/runtime_status", "active"}},
       "awake (D0/active)"},
      {"0000:05:00.0",
       {{"power_state", "D0"}, {"power/runtime_status", "unsupported"}},
       "awake (D0/unsupported)"},
      {"0000:06:00.0",
       {{"power/runtime_status", "resuming"}},
       "asleep (resuming): left asleep, nothing read wakes it"},
      {"0000:07:00.0",
       {{"power_state", "unknown"}},
       "asleep or awake: not known (unknown), and nothing read wakes it"},
  };
  // All controllers share one tree and one run. The comparison below is by position, so the cases
  // stand in rising order of address.
  FixtureTree tree;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    AddDriverFiles(tree, tree.AddPciDevice(c.address), "", c.files);
    expected.push_back("info  power: " + std::string(c.address) + " " + c.line);
  }
  const ProgramResult result = RunKestrel({"doctor"}, {{"KESTREL_FSROOT", tree.root()}});
  std::vector<std::string> power;
  for (const auto& line : Lines(result.out)) {
    // Other steps are dropped, because this tree has no board and their outcome is beside the
    // point.
    if (line.starts_with("info  power: ")) power.push_back(line);
  }
  EXPECT_EQ(power, expected) << result.out;
}

// Each display controller of the samples, with why it is or is not counted.
TEST(Doctor, SaysWhyEachControllerIsOrIsNotDiscrete) {
  const auto counted = [](const char* address) {
    return "ok    display-controller: " + std::string(address) + " discrete";
  };
  // For a controller that is not counted: the status is "info", not "FAIL", since leaving it out
  // is the expected result.
  const auto left = [](const char* address, const std::string& why) {
    return "info  display-controller: " + std::string(address) + " " + why + ": not reported";
  };
  const auto vf = [&](const char* address, const char* physical) {
    return left(address, "virtual function of " + std::string(physical));
  };
  // The bus number does not decide alone. The APU graphics at c4:00.0 and 10:00.0 are integrated
  // though not on bus 0, and the adapter at 00:01.0 is on bus 0 but is reported as emulated. On
  // sriov-host eight controllers give a count of 2, because the six virtual functions are left
  // out.
  const struct {
    const char* sample;
    std::vector<std::string> lines;
  } cases[] = {
      {"gpu-server-bmc",
       {left("0000:03:00.0", "management display controller"), counted("0000:17:00.0"),
        counted("0000:39:00.0"), counted("0000:9b:00.0"), counted("0000:bd:00.0"),
        "ok    discrete-gpus: 4"}},
      {"apu-laptop-nvidia",
       {counted("0000:01:00.0"), left("0000:c4:00.0", "integrated (APU)"),
        "ok    discrete-gpus: 1"}},
      {"apu-desktop-amd",
       {counted("0000:03:00.0"), left("0000:10:00.0", "integrated (APU)"),
        "ok    discrete-gpus: 1"}},
      {"vm-passthrough",
       {left("0000:00:01.0", "emulated adapter"), counted("0000:01:00.0"),
        "ok    discrete-gpus: 1"}},
      {"intel-igpu-dgpu",
       {left("0000:00:02.0", "integrated (bus 0 of domain 0)"), counted("0000:03:00.0"),
        "ok    discrete-gpus: 1"}},
      {"sriov-host",
       {counted("0000:03:00.0"), vf("0000:03:02.0", "0000:03:00.0"),
        vf("0000:03:02.1", "0000:03:00.0"), vf("0000:03:02.2", "0000:03:00.0"),
        counted("0000:83:00.0"), vf("0000:83:02.0", "0000:83:00.0"),
        vf("0000:83:02.1", "0000:83:00.0"), vf("0000:83:02.2", "0000:83:00.0"),
        "ok    discrete-gpus: 2"}},
  };
  for (const auto& c : cases) {
    const ProgramResult result =
        RunKestrel({"doctor"}, {{"KESTREL_FSROOT", Sample(c.sample)}, {"PATH", FakeToolPath()}});
    EXPECT_EQ(result.exitCode, 0) << c.sample << ": " << result.out;
    std::vector<std::string> lines;
    for (const auto& line : Lines(result.out)) {
      // The search starts after the status, so a line is kept whether it says ok, info or FAIL.
      // The hyphen keeps out the pci-devices line, which speaks of "display controllers".
      if (line.find("  display-controller: ") != std::string::npos ||
          line.find("  discrete-gpus: ") != std::string::npos) {
        lines.push_back(line);
      }
    }
    EXPECT_EQ(lines, c.lines) << c.sample;
  }
}

TEST(Doctor, NamesHowTheRootWasChosenAndWhereNvramIsMissing) {
  // An empty variable means the host's own root, and the line says so. What follows depends on the
  // host, so neither the rest of the output nor the exit code is compared.
  const ProgramResult empty = RunKestrel({"doctor"}, {{"KESTREL_FSROOT", ""}, {"PATH", "/"}});
  EXPECT_THAT(empty.out, StartsWith("ok    root: / (KESTREL_FSROOT is empty, so /) opened\n"));
  // The leading newline ties the match to the start of a line.
  EXPECT_THAT(empty.out, HasSubstr("\nwarn  nvram: not on the search path (/): "));
  // Unset and empty lead to the same root but must be told apart in the text.
  const ProgramResult unset = RunKestrel({"doctor"}, {});
  EXPECT_THAT(unset.out, StartsWith("ok    root: / (KESTREL_FSROOT is not set) opened\n"));
}

TEST(Doctor, JsonHasEveryStepAndTheVerdict) {
  const ProgramResult json = RunKestrel(
      {"doctor", "--json"}, {{"KESTREL_FSROOT", Sample("unknown-board")}, {"PATH", "/"}});
  // JSON output does not change the status: 1 goes with `collects` being false.
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_THAT(json.out, StartsWith("{\"steps\": [{\"step\": \"root\", \"status\": \"ok\", "
                                   "\"finding\": \"" +
                                   Sample("unknown-board") + " (KESTREL_FSROOT) opened\"}, "));
  // The same words as in the text report, with the status free of padding.
  EXPECT_THAT(json.out,
              HasSubstr("{\"step\": \"board-table\", \"status\": \"FAIL\", \"finding\": \"not a "
                        "known board: static, firmware and dynamic are empty\"}"));
  EXPECT_THAT(json.out, HasSubstr("], \"collects\": false}\n"));
}

// Commands that need the machine; the next test expects each of them to fail in the same way when
// it cannot be read.
const std::vector<std::string> kMachineCommands = {"board", "static", "firmware", "dynamic",
                                                   "ssid",  "gpus",   "metrics"};

TEST(ReportCommands, FailWhenTheMachineCannotBeRead) {
  FixtureTree noDevices;
  noDevices.SetDmiBoardName("Kor-3F1C08A2B7D45E90");
  FakeNvram nvram;
  // A known value set beforehand, so that any write to the store before the command gives up can
  // be seen after the loops.
  nvram.Set("GPUROM", "Type1");
  const struct {
    std::string root, message;
  } cases[] = {
      {"/nonexistent-kestrel-root",
       "kestrel: cannot open the root /nonexistent-kestrel-root: No such file or directory\n"},
      {noDevices.root(),
       "kestrel: cannot read sys/bus/pci/devices/ in the root " + noDevices.root() + "\n"},
  };
  for (const auto& c : cases) {
    for (const auto& command : kMachineCommands) {
      // The fake tool and its store are both reachable, so nothing but the unreadable machine
      // keeps dynamic from using them.
      const ProgramResult result =
          RunKestrel(CommandArguments(command), {{"KESTREL_FSROOT", c.root},
                                                 {"PATH", FakeToolPath()},
                                                 {"FAKE_NVRAM_STATE", nvram.Dir()}});
      EXPECT_EQ(result.exitCode, 1) << command << " on " << c.root;
      EXPECT_EQ(result.err, c.message) << command;
      EXPECT_EQ(result.out, "") << command;
    }
  }
  EXPECT_EQ(nvram.Get("GPUROM"), "Type1") << "dynamic must not run";
}

TEST(ReportCommands, OneLineSaysWhenTheBoardGateEmptiedTheReport) {
  FakeNvram nvram;
  const Environment environment = {{"KESTREL_FSROOT", Sample("unknown-board")},
                                   {"PATH", FakeToolPath()},
                                   {"FAKE_NVRAM_STATE", nvram.Dir()}};
  // These three depend on the board being known. The status stays 0 because the machine itself was
  // read, and the reason goes to standard error, where it cannot mix with report data.
  for (const char* command : {"static", "firmware", "dynamic"}) {
    const ProgramResult result = RunKestrel(CommandArguments(command), environment);
    EXPECT_EQ(result.exitCode, 0) << command;
    EXPECT_EQ(result.out, "") << command;
    EXPECT_EQ(result.err,
              "kestrel: the board Sample-Board-X1 is not known, so this report is empty; "
              "`kestrel doctor` says more\n")
        << command;
    std::vector<std::string> quietJson = CommandArguments(command);
    // With both options the output is an empty object, still valid JSON, and the explanation is
    // gone.
    quietJson.insert(quietJson.end(), {"-q", "--json"});
    const ProgramResult quiet = RunKestrel(quietJson, environment);
    EXPECT_EQ(quiet.exitCode, 0) << command;
    EXPECT_EQ(quiet.out, "{}\n") << command;
    EXPECT_EQ(quiet.err, "") << command;
  }
  // These commands do not need a known board, so they print their report without the explanation.
  for (const char* command : {"board", "ssid", "gpus", "metrics"}) {
    const ProgramResult result = RunKestrel({command}, environment);
    EXPECT_EQ(result.exitCode, 0) << command;
    EXPECT_NE(result.out, "") << command;
    EXPECT_EQ(result.err, "") << command;
  }
  // The counterpart: with a known board the explanation must not appear.
  const ProgramResult known =
      RunKestrel({"static"}, {{"KESTREL_FSROOT", Sample("type1-two-gpus")}});
  EXPECT_EQ(known.err, "");
}

TEST(ReportCommands, SayWhenNoBoardIdentifierWasFound) {
  FixtureTree tree;
  // The tree has a controller, so the PCI folder can be read and the run does not end in the error
  // for an unreadable machine. With no identifier to name, the message differs from the one for an
  // unknown board.
  tree.AddPciDevice("0000:01:00.0");
  const ProgramResult result = RunKestrel({"firmware"}, {{"KESTREL_FSROOT", tree.root()}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err,
            "kestrel: no board identifier was found, so this report is empty; `kestrel doctor` "
            "says more\n");
}

}  // namespace
}  // namespace kestrel::testing
