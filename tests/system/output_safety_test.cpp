// SPDX-License-Identifier: MIT
// What the program writes is safe for a terminal and for the tools that read
// it: no raw control byte, only valid UTF-8, and a write error is an error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fixture_tree.h"
#include "system_support.h"

namespace kestrel::testing {
namespace {

using ::testing::HasSubstr;

constexpr const char* kType1Board = "Kor-3F1C08A2B7D45E90";
const std::string kUtf8 =
    "Gr\xC3\xB6\xC3\x9F"
    "e \xE2\x9C\x93 \xF0\x9D\x84\x9E";

// Every control byte but zero (which ends a model's text), DEL, a colour
// escape, bytes that are not UTF-8, a C1 control in UTF-8, and valid UTF-8.
std::string Hostile() {
  std::string text = "GFX9";
  for (int c = 1; c < 0x20; ++c) text += static_cast<char>(c);
  return text + "\x7F\x1B[31mred\xFF\xC3(\xC2\x9B" + kUtf8;
}

// Why `out` is not safe to print, or "" when it is: a control byte other
// than the line feed and tab that separate the output's fields, a C1 control
// (unless allowed), or bytes that are not valid UTF-8.
std::string Unsafe(const std::string& out, bool c1Allowed = false) {
  for (std::size_t i = 0; i < out.size();) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F)
        return "control byte at " + std::to_string(i);
      ++i;
      continue;
    }
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > out.size()) return "bad UTF-8 at " + std::to_string(i);
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(out[i + k]) & 0xC0) != 0x80)
        return "bad UTF-8 at " + std::to_string(i);
    }
    if (!c1Allowed && c == 0xC2 && static_cast<unsigned char>(out[i + 1]) < 0xA0)
      return "C1 control at " + std::to_string(i);
    i += length;
  }
  return "";
}

class HostileTexts : public ::testing::Test {
 protected:
  HostileTexts() {
    PciAttributes gpu;
    gpu.ofNode["model"] = Hostile() + std::string(1, '\0');
    gpu.ofNode["ATY,EFIVersionROMB"] = Hostile() + std::string(1, '\0');
    tree_.AddPciDevice("0000:01:00.0", gpu);
    tree_.SetDmiBoardName(kType1Board);
  }
  ProgramResult Run(const std::vector<std::string>& arguments) {
    return RunKestrel(arguments, {{"KESTREL_FSROOT", tree_.root()}});
  }

 private:
  FixtureTree tree_;
};

TEST_F(HostileTexts, NoRawControlByteReachesTheOutput) {
  const std::string escaped =
      "GFX9\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\t\\n\\x0b\\x0c\\r\\x0e\\x0f\\x10\\x11\\x12"
      "\\x13\\x14\\x15\\x16\\x17\\x18\\x19\\x1a\\x1b\\x1c\\x1d\\x1e\\x1f\\x7f\\x1b[31mred\\xff"
      "\\xc3(\\xc2\\x9b" +
      kUtf8;
  for (const char* command : {"static", "firmware", "gpus"}) {
    const ProgramResult result = Run({command});
    ASSERT_EQ(result.exitCode, 0) << command << ": " << result.err;
    EXPECT_EQ(Unsafe(result.out), "") << command << ": " << result.out;
    EXPECT_THAT(result.out, HasSubstr(escaped)) << command;
  }
  const ProgramResult gpus = Run({"gpus"});
  EXPECT_EQ(std::count(gpus.out.begin(), gpus.out.end(), '\n'), 2) << "a header and one row";
}

TEST_F(HostileTexts, JsonStaysSafeAndKeepsUtf8) {
  const std::vector<std::vector<std::string>> commands = {{"static", "--json"}, {"gpus", "--json"}};
  for (const auto& command : commands) {
    const ProgramResult result = Run(command);
    ASSERT_EQ(result.exitCode, 0) << command[0] << ": " << result.err;
    EXPECT_THAT(result.out, HasSubstr(kUtf8)) << command[0];
    // JSON keeps valid UTF-8 as it is, C1 controls included: a JSON reader is no terminal.
    EXPECT_EQ(Unsafe(result.out, true), "") << command[0];
  }
}

TEST(TextOutput, ABoardIdentifierWithControlBytesIsEscaped) {
  FixtureTree tree;
  tree.SetDeviceTreeBoardId("", std::string("Kor\x1B]0;x\x07") + std::string(1, '\0'));
  tree.AddPciDevice("0000:01:00.0");
  for (const char* command : {"board", "doctor"}) {
    const ProgramResult result = RunKestrel({command}, {{"KESTREL_FSROOT", tree.root()}});
    EXPECT_EQ(Unsafe(result.out), "") << command << ": " << result.out;
    EXPECT_THAT(result.out, HasSubstr("Kor\\x1b]0;x\\x07")) << command;
  }
}

TEST(WriteErrors, AFullStandardOutputExitsOne) {
  const std::string root = std::string(KESTREL_SOURCE_DIR) + "/examples/machines/type1-two-gpus";
  for (const char* command : {"static", "gpus --json", "doctor", "metrics", "--help"}) {
    const ProgramResult result = RunProgram(
        {"/bin/sh", "-c", std::string("exec \"$0\" ") + command + " > /dev/full", KESTREL_CLI},
        {{"KESTREL_FSROOT", root}, {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(result.exitCode, 1) << command;
    EXPECT_EQ(result.err, "kestrel: cannot write to standard output: No space left on device\n")
        << command;
  }
}

}  // namespace
}  // namespace kestrel::testing
