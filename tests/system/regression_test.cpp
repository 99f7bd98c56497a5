// SPDX-License-Identifier: MIT
// The kestrel program on real machines: sysfs trees captured from three
// machines, each given a known board identifier, and the shipped samples must
// print what the expected files beside these tests say; and every machine
// must print the same from its `kestrel capture` as from itself.
//
// The expected files are tests/regression/expected/<machine>/<command>.txt
// and .json, the samples' under expected/samples/<sample>/. KESTREL_REGENERATE=1 writes them from
// the program's output instead of comparing (read them afterwards: they are the truth).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "system_support.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

const std::string kExpectedDir = std::string(KESTREL_SOURCE_DIR) + "/tests/regression/expected";

// What the fake firmware variable store holds before each command, and so
// how the update log starts. The update tool is absent here: the shell's
// complaint about it ends the log, and is left out of the comparison.
constexpr const char* kGpuRom = "v003v012";
constexpr const char* kPsfuStatus = "1";
const std::string kLogStart = std::string(kGpuRom) + " " + kPsfuStatus + " ";
constexpr const char* kUpdateToolText = "<update tool output>";

// Each command, printed as text and, where it has the form, as JSON. Doctor
// is left out: it names the host's own search path and update tool.
struct Command {
  const char* name;
  bool json = true;
};
const Command kCommands[] = {{"board"},   {"static"}, {"firmware"},       {"ssid"},        {"gpus"},
                             {"dynamic"}, {"log"},    {"metrics", false}, {"facts", false}};

// The output of every command, text and JSON, by expected file name.
using Outputs = std::map<std::string, std::string>;

Outputs RunEveryCommand(const std::string& root) {
  FakeNvram nvram;
  Outputs outputs;
  for (const auto& [command, hasJson] : kCommands) {
    for (const bool json : {false, true}) {
      if (json && !hasJson) continue;
      nvram.Set("GPUROM", kGpuRom);
      nvram.Set("PSFU_STATUS", kPsfuStatus);
      std::vector<std::string> arguments = CommandArguments(command);
      if (json) arguments.push_back("--json");
      const ProgramResult result = RunKestrel(
          arguments,
          {{"KESTREL_FSROOT", root}, {"PATH", FakeToolPath()}, {"FAKE_NVRAM_STATE", nvram.Dir()}});
      EXPECT_EQ(result.exitCode, 0) << command << ": " << result.err;
      outputs[std::string(command) + (json ? ".json" : ".txt")] = result.out;
    }
  }
  return outputs;
}

// The update log with what follows its variables' values replaced by a
// marker, in the text form (one line) or the JSON form (one string).
std::string WithoutUpdateToolText(std::string out, bool json) {
  const std::string head = (json ? "\"GFX_RPR-log\": \"" : "GFX_RPR-log\t") + kLogStart;
  const auto start = out.find(head);
  if (start == std::string::npos) return out;
  const std::size_t from = start + head.size();
  std::size_t end = from;
  if (json) {
    while (end < out.size() && out[end] != '"') end += out[end] == '\\' ? 2 : 1;
  } else {
    end = out.find('\n', from);
  }
  return out.replace(from, end - from, kUpdateToolText);
}

Outputs Comparable(Outputs outputs) {
  for (auto& [file, out] : outputs) out = WithoutUpdateToolText(out, file.ends_with(".json"));
  return outputs;
}

bool Regenerating() {
  const char* regenerate = std::getenv("KESTREL_REGENERATE");
  return regenerate != nullptr && std::string(regenerate) == "1";
}

struct RealMachine {
  const char* folder;   // what the tarball unpacks to
  const char* tarball;  // in the real machines folder
  const char* boardId;  // written into its DMI board_name
};

// A type of each kind, so that each board shows its own collectors.
const RealMachine kRealMachines[] = {
    {"32em64t-2n8c+1mic", "32em64t-2n8c+dax+nvme+mic+dimms.tar.bz2", "Kor-3F1C08A2B7D45E90"},
    {"nvidiagpunumanodes", "nvidiagpunumanodes.tar.bz2", "Kor-8C15D7B39E60F2A4"},
    {"2pa-pcidomain32bits", "2pa-pcidomain32bits.tar.bz2", "Kor-C27A95E18B04D6F3"},
};

// A real machine unpacked under a scratch directory, with its board named.
class RealMachines : public ::testing::TestWithParam<RealMachine> {
 protected:
  void SetUp() override {
    const std::string tarball = std::string(KESTREL_REAL_MACHINES) + "/" + GetParam().tarball;
    if (!fs::is_regular_file(tarball)) {
      // One text for every machine, so that a run lists the reason once.
      GTEST_SKIP() << "no real machine captures in " << KESTREL_REAL_MACHINES
                   << " (by default ../shared/real-machines beside the source tree; "
                      "configure with -DKESTREL_REAL_MACHINES=<folder> to point elsewhere)";
    }
    const ProgramResult unpacked =
        RunProgram({"tar", "-xjf", tarball, "-C", scratch_.path()}, {{"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
    root_ = scratch_.Path(GetParam().folder);
    fs::create_directories(root_ + "/sys/class/dmi/id");
    std::ofstream(root_ + "/sys/class/dmi/id/board_name") << GetParam().boardId << "\n";
  }

  ScratchDir scratch_;
  std::string root_;
};

// Every command on `root` prints what expected/<name>/ says.
void ExpectWhatTheExpectedFilesSay(const std::string& root, const std::string& name) {
  const Outputs outputs = Comparable(RunEveryCommand(root));
  const std::string dir = kExpectedDir + "/" + name;
  if (Regenerating()) fs::create_directories(dir);
  for (const auto& [file, out] : outputs) {
    const std::string expected = dir + "/" + file;
    if (Regenerating()) {
      std::ofstream(expected, std::ios::binary) << out;
      continue;
    }
    ASSERT_TRUE(fs::is_regular_file(expected))
        << expected << " is missing: run the tests once with KESTREL_REGENERATE=1";
    EXPECT_EQ(out, ReadFileBytes(expected)) << name << ": " << file;
  }
}

TEST_P(RealMachines, PrintWhatTheExpectedFilesSay) {
  ExpectWhatTheExpectedFilesSay(root_, GetParam().folder);
}

// Every command prints the same from a capture of `root` as from `root`.
void ExpectTheCaptureReplays(const std::string& root, const std::string& copy) {
  const ProgramResult captured = RunKestrel({"capture", copy}, {{"KESTREL_FSROOT", root}});
  ASSERT_EQ(captured.exitCode, 0) << captured.err;
  const Outputs original = RunEveryCommand(root);
  const Outputs replayed = RunEveryCommand(copy);
  for (const auto& [file, out] : original)
    EXPECT_EQ(replayed.at(file), out) << root << ": " << file;
}

TEST_P(RealMachines, PrintTheSameFromTheirCapture) {
  ExpectTheCaptureReplays(root_, scratch_.Path("capture"));
}

INSTANTIATE_TEST_SUITE_P(Captured, RealMachines, ::testing::ValuesIn(kRealMachines),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : std::string(info.param.folder)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

class SampleMachines : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleMachines, PrintWhatTheExpectedFilesSay) {
  ExpectWhatTheExpectedFilesSay(
      std::string(KESTREL_SOURCE_DIR) + "/examples/machines/" + GetParam(),
      "samples/" + GetParam());
}

TEST_P(SampleMachines, PrintTheSameFromTheirCapture) {
  ScratchDir scratch;
  ExpectTheCaptureReplays(std::string(KESTREL_SOURCE_DIR) + "/examples/machines/" + GetParam(),
                          scratch.Path("capture"));
}

INSTANTIATE_TEST_SUITE_P(Shipped, SampleMachines, ::testing::ValuesIn(SampleMachineNames()),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : info.param) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

TEST(UpdateLogComparison, KeepsOnlyTheVariablesValues) {
  EXPECT_EQ(
      WithoutUpdateToolText("GFX0_x\ty\nGFX_RPR-log\t" + kLogStart + "sh: not found\\n\n", false),
      "GFX0_x\ty\nGFX_RPR-log\t" + kLogStart + kUpdateToolText + "\n");
  EXPECT_EQ(WithoutUpdateToolText("{\"GFX_RPR-log\": \"" + kLogStart + "a \\\"b\\\"\\n\"}\n", true),
            "{\"GFX_RPR-log\": \"" + kLogStart + kUpdateToolText + "\"}\n");
  // A log that does not start with the values is compared whole.
  EXPECT_EQ(WithoutUpdateToolText("GFX_RPR-log\tsh: not found\n", false),
            "GFX_RPR-log\tsh: not found\n");
}

}  // namespace
}  // namespace kestrel::testing
