// SPDX-License-Identifier: MIT
// The program on a machine it cannot read whole: too few file descriptors, or
// a folder over the bound of what a listing or the board's search reads.
// Every command that answers a report, the board, the subsystem id or the
// facts answers whole (exit 0, what it prints where nothing is in the way)
// or exits 1 with nothing on standard output and one line naming what could
// not be read: never exit 0 with a partial, empty or invented answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "system_support.h"

namespace kestrel::testing {
namespace {

const std::vector<std::string> kCommands = {
    "board", "board --json", "static", "static --json", "firmware", "dynamic --delete --this-host",
    "ssid",  "ssid --json",  "facts",  "metrics"};

constexpr const char* kType1Board = "Kor-3F1C08A2B7D45E90";
constexpr const char* kLogKey = "GFX_RPR-log\t";

std::string TwoGpuSample() {
  return std::string(KESTREL_SOURCE_DIR) + "/examples/machines/type1-two-gpus";
}

// What a command printed, the update log's line apart: the log holds what
// the host let its commands print (a tool that could not start adds nothing).
struct Answer {
  std::string entries;
  std::optional<std::string> log;  // the log's value
};

Answer Split(const std::string& out) {
  const std::size_t at = out.rfind(kLogKey);
  if (at == std::string::npos || (at > 0 && out[at - 1] != '\n')) return {out, std::nullopt};
  const std::size_t value = at + std::string(kLogKey).size();
  const std::size_t end = out.find('\n', value);
  return {out.substr(0, at) + out.substr(end == std::string::npos ? out.size() : end + 1),
          out.substr(value, end - value)};
}

// A sanitizer's check of an object's type, the first time it meets the
// type, opens a pipe of its own; with no descriptor left for it, it takes the
// object for one of no type and stops the program. Such a run says nothing
// of the program (the build without sanitizers runs the same limits).
bool SanitizerOutOfDescriptors(const ProgramResult& result) {
  return result.err.find("runtime error: ") != std::string::npos &&
         result.err.find("object has invalid vptr") != std::string::npos;
}

class UnreadableMachine : public ::testing::Test {
 protected:
  // The command run on `root` with at most `descriptors` open files, of
  // which it inherits the standard three only (a test runner may leave more
  // open); the update's variables are set before each run.
  ProgramResult Run(const std::string& command, const std::string& root, int descriptors = 1024) {
    nvram_.Set("GPUROM", "Type1");
    nvram_.Set("PSFU_STATUS", "7");
    return RunProgram(
        {"/bin/sh", "-c",
         "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && ulimit -n " + std::to_string(descriptors) +
             " && exec " KESTREL_CLI " " + command},
        {{"KESTREL_FSROOT", root}, {"PATH", FakeToolPath()}, {"FAKE_NVRAM_STATE", nvram_.Dir()}});
  }

  bool VariablesKept() const {
    return nvram_.Get("GPUROM") == "Type1" && nvram_.Get("PSFU_STATUS") == "7";
  }

  void ExpectRefused(const ProgramResult& result, const std::string& where) const {
    EXPECT_EQ(result.exitCode, 1) << where << ": " << result.err;
    EXPECT_EQ(result.out, "") << where;
    EXPECT_EQ(result.err.rfind("kestrel: ", 0), 0u) << where << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
        << where << ": " << result.err;
    EXPECT_TRUE(VariablesKept()) << where;
  }

  // Fills the folder `rel`, which holds `present` entries, to 65,537: one
  // more than a listing or the board's search reads.
  static void Overfill(FixtureTree& tree, const std::string& rel, int present) {
    for (int i = present; i < 65537; ++i) tree.WriteFile(rel + "/pad-" + std::to_string(i), "");
  }

  // A known board (by DMI) with one discrete GPU that has every fact the
  // commands answer.
  static void LayGpuMachine(FixtureTree& tree) {
    tree.SetDmiBoardName(kType1Board);
    PciAttributes gpu;
    gpu.ofNode["ATY,EFIVersionROMB"] = std::string("romb") + '\0';
    gpu.ofNode["ATY,AsicSubSystemID"] = std::string("\x00\x00\x01\x02", 4);
    tree.AddPciDevice("0000:03:00.0", gpu);
  }

  FakeNvram nvram_;
};

TEST_F(UnreadableMachine, UnderEveryDescriptorLimitACommandAnswersWholeOrExitsOne) {
  for (const std::string& command : kCommands) {
    const ProgramResult unlimited = Run(command, TwoGpuSample());
    ASSERT_EQ(unlimited.exitCode, 0) << command << ": " << unlimited.err;
    const Answer whole = Split(unlimited.out);
    ASSERT_NE(whole.entries, "") << command;
    if (whole.log) {
      ASSERT_EQ(whole.log->rfind("Type1 7 ", 0), 0u) << *whole.log;
    }
    int stopped = 0;  // runs that the limit stopped
    for (int descriptors = 4; descriptors <= 24; ++descriptors) {
      const ProgramResult result = Run(command, TwoGpuSample(), descriptors);
      const std::string where = command + " with " + std::to_string(descriptors) + " files";
      if (SanitizerOutOfDescriptors(result)) {
        ++stopped;
        continue;
      }
      if (result.exitCode != 0) {
        ExpectRefused(result, where);
        ++stopped;
        continue;
      }
      const Answer got = Split(result.out);
      EXPECT_EQ(got.entries, whole.entries) << where;
      EXPECT_EQ(got.log.has_value(), whole.log.has_value()) << where;
      // The variables go only once the log holds them.
      if (!VariablesKept()) {
        EXPECT_EQ(got.log.value_or("").rfind("Type1 7 ", 0), 0u) << where;
      }
    }
    EXPECT_GT(stopped, 0) << command << ": no limit was low enough to fail";
  }
}

TEST_F(UnreadableMachine, PciDevicesOverTheListingBoundLeaveOnlyTheBoard) {
  FixtureTree tree;
  LayGpuMachine(tree);
  Overfill(tree, "sys/bus/pci/devices", 1);
  for (const std::string& command : kCommands) {
    const ProgramResult result = Run(command, tree.root());
    if (command.rfind("board", 0) == 0) {
      // The board is read whole: the devices are not part of it.
      EXPECT_EQ(result.exitCode, 0) << command << ": " << result.err;
      EXPECT_NE(result.out.find(kType1Board), std::string::npos) << command << ": " << result.out;
    } else {
      ExpectRefused(result, command);
    }
  }
}

TEST_F(UnreadableMachine, ADeviceTreeOverTheSearchBoundLeavesNoAnswer) {
  FixtureTree tree;
  LayGpuMachine(tree);
  // Where a device tree is, the board identifier is its "board-id": past the
  // search's bound, whether there is one is not known.
  tree.SetDeviceTreeBoardId("z-node", kType1Board);
  Overfill(tree, "sys/firmware/devicetree/base", 1);
  for (const std::string& command : kCommands) ExpectRefused(Run(command, tree.root()), command);
}

}  // namespace
}  // namespace kestrel::testing
