// SPDX-License-Identifier: MIT
// gpus, facts and metrics when the listing fails: a line on standard error and
// exit 1, never an empty or partial answer that looks whole.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "system_support.h"

namespace kestrel::testing {
namespace {

Environment TwoGpuSample() {
  return {{"KESTREL_FSROOT", std::string(KESTREL_SOURCE_DIR) + "/examples/machines/type1-two-gpus"},
          {"PATH", FakeToolPath()}};
}

// The program run with at most `descriptors` open files: the listing fails
// wherever the next one cannot be opened.
ProgramResult WithDescriptors(int descriptors, const std::string& arguments) {
  return RunProgram(
      {"/bin/sh", "-c",
       "ulimit -n " + std::to_string(descriptors) + " && exec " KESTREL_CLI " " + arguments},
      TwoGpuSample());
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(ListingFailure, ExitsOneUnderEveryDescriptorLimitThatBreaksIt) {
  ScratchDir scratch;
  const std::string output = scratch.Path("kestrel.prom");
  const std::vector<std::string> commands = {"gpus", "gpus --json", "facts", "metrics",
                                             "metrics -o " + output};
  for (const std::string& arguments : commands) {
    WriteFile(output, "old\n");
    const ProgramResult unlimited = WithDescriptors(1024, arguments);
    ASSERT_EQ(unlimited.exitCode, 0) << arguments << ": " << unlimited.err;
    const std::string answer =
        arguments.find(" -o ") != std::string::npos ? ReadFileBytes(output) : unlimited.out;
    int failed = 0;
    for (int descriptors = 5; descriptors < 24; ++descriptors) {
      WriteFile(output, "old\n");
      const ProgramResult result = WithDescriptors(descriptors, arguments);
      const std::string where = arguments + " with " + std::to_string(descriptors) + " files";
      if (result.exitCode == 0) {
        EXPECT_EQ(arguments.find(" -o ") != std::string::npos ? ReadFileBytes(output) : result.out,
                  answer)
            << where;
        continue;
      }
      ++failed;
      EXPECT_EQ(result.exitCode, 1) << where << ": " << result.err;
      EXPECT_EQ(result.out, "") << where;
      EXPECT_NE(result.err, "") << where;
      EXPECT_EQ(ReadFileBytes(output), "old\n") << where;
    }
    EXPECT_GT(failed, 0) << arguments << ": no limit was low enough to fail";
  }
}

// A machine that cannot be read is no machine without GPUs.
TEST(ListingFailure, FactsExitsOneWhereTheMachineCannotBeRead) {
  for (const std::string root : {"/nonexistent-kestrel-root", KESTREL_SOURCE_DIR "/README.md"}) {
    const ProgramResult result = RunKestrel({"facts"}, {{"KESTREL_FSROOT", root}});
    EXPECT_EQ(result.exitCode, 1) << root;
    EXPECT_EQ(result.out, "") << root;
    EXPECT_NE(result.err, "") << root;
  }
}

}  // namespace
}  // namespace kestrel::testing
