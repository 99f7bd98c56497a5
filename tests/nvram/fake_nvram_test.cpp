// SPDX-License-Identifier: MIT
// The fake tool and its fixture, which the other tests trust to tell what the
// library ran.

#include "fake_nvram.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;
using Invocations = std::vector<std::vector<std::string>>;

// What a command line prints, read whole.
std::string OutputOf(const std::string& line) {
  // popen hands the line to a shell, so tests can use quotes, && and redirections; only standard
  // output is captured.
  std::FILE* stream = popen(line.c_str(), "r");
  std::string output;
  // An int keeps EOF apart from the byte 0xff, and reading by byte keeps NULs.
  for (int c; (c = std::fgetc(stream)) != EOF;) output += static_cast<char>(c);
  // The exit status is dropped here, so tests that need it echo $? into the output.
  pclose(stream);
  return output;
}

TEST(FakeNvram, ToolIsTheBuildsFakeFirstOnPath) {
  EXPECT_EQ(fs::canonical(FakeNvram::ToolDir()), fs::canonical(KESTREL_FAKE_NVRAM_DIR));
  FakeNvram nvram;
  EXPECT_EQ(OutputOf("command -v nvram"), FakeNvram::ToolDir() + "/nvram\n");
}

TEST(FakeNvram, RestoresTheEnvironmentAndRemovesItsFolder) {
  // Copied into a string, because later changes to the environment may invalidate getenv's
  // pointer.
  const std::string path = std::getenv("PATH");
  std::string dir;
  {
    FakeNvram nvram;
    dir = nvram.Dir();
    EXPECT_EQ(std::getenv("FAKE_NVRAM_STATE"), dir);
  }
  EXPECT_EQ(std::getenv("PATH"), path);
  // Holds only if the variable was unset before the test began.
  EXPECT_EQ(std::getenv("FAKE_NVRAM_STATE"), nullptr);
  EXPECT_FALSE(fs::exists(dir));
}

TEST(FakeNvram, SetsDeletesAndListsInNameOrder) {
  FakeNvram nvram;
  nvram.Set("b", "2");
  EXPECT_EQ(OutputOf("nvram 'a=x\ny=z' c= && nvram -d b"), "");
  EXPECT_EQ(nvram.Get("a"), "x\ny=z");
  EXPECT_EQ(nvram.Get("b"), std::nullopt);
  // A value's own newline is not escaped, so a takes two lines, and c is listed though its value
  // is empty.
  EXPECT_EQ(OutputOf("nvram -p"), "a\tx\ny=z\nc\t\n");
  // Set leaves no entry here; only runs of the tool do.
  EXPECT_EQ(nvram.Invocations(),
            (Invocations{{"nvram", "a=x\ny=z", "c="}, {"nvram", "-d", "b"}, {"nvram", "-p"}}));
  nvram.ClearInvocations();
  EXPECT_EQ(nvram.Invocations(), Invocations{});
}

// A value's bytes are listed as they are; the failing modes list nothing.
TEST(FakeNvram, ListingModes) {
  FakeNvram nvram;
  // The explicit length keeps the bytes after the NUL, where a plain literal would end.
  nvram.Set("GPUROM", std::string("a\0b", 3));
  EXPECT_EQ(OutputOf("nvram -p"), std::string("GPUROM\ta\0b\n", 11));
  EXPECT_EQ(OutputOf("FAKE_NVRAM_MODE=fail nvram -p; echo \" $?\""), " 2\n");
  // A shell reports death by a signal as 128 plus its number. The braces also silence the shell's
  // own message about the crash.
  EXPECT_EQ(OutputOf("{ FAKE_NVRAM_MODE=crash nvram -p; } 2>/dev/null; echo \" $?\""),
            " " + std::to_string(128 + SIGSEGV) + "\n");
  EXPECT_EQ(nvram.Get("GPUROM"), std::string("a\0b", 3));
}

TEST(FakeNvram, DeletingAMissingVariableFails) {
  FakeNvram nvram;
  EXPECT_NE(std::system("nvram -d missing 2>/dev/null"), 0);
}

TEST(FakeNvram, ToolDoesNothingWithoutAStore) {
  FakeNvram nvram;
  // env drops the variable for this one command, so the fixture can still read its store below.
  const std::string line = "env -u FAKE_NVRAM_STATE nvram GPUROM=x";
  EXPECT_NE(std::system(line.c_str()), 0);
  EXPECT_EQ(nvram.Get("GPUROM"), std::nullopt);
  EXPECT_EQ(nvram.Invocations(), Invocations{});
}

TEST(FakeNvram, WithoutToolNothingIsFoundOnPath) {
  FakeNvram nvram(FakeNvram::Tool::kNone);
  // The semicolon makes the second lookup run even though the first fails.
  EXPECT_EQ(OutputOf("command -v nvram; command -v grep"), "");
}

}  // namespace
}  // namespace kestrel::testing
