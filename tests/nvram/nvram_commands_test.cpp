// SPDX-License-Identifier: MIT
#include "nvram/nvram_commands.h"

#include <gtest/gtest.h>
#include <kestrel/kestrel.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "process_checks.h"

namespace kestrel::testing {
namespace {

using Argv = std::vector<std::string>;
using Invocations = std::vector<Argv>;

TEST(NvramCommandLines, AreTheFixedTexts) {
  EXPECT_STREQ(kDeleteGpuromLine, "nvram -d GPUROM");
  EXPECT_STREQ(kDeletePsfuStatusLine, "nvram -d PSFU_STATUS");
  EXPECT_EQ(SetFromToLine(3, 12), "nvram GPUROM=v003v012");
}

TEST(NvramDelete, DeletesGpuromThenPsfuStatus) {
  FakeNvram nvram;
  nvram.Set("GPUROM", "Type1");
  nvram.Set("PSFU_STATUS", "1");
  nvram.Set("OTHER", "kept");
  nvram_delete();
  EXPECT_EQ(nvram.Invocations(),
            (Invocations{{"nvram", "-d", "GPUROM"}, {"nvram", "-d", "PSFU_STATUS"}}));
  EXPECT_EQ(nvram.Get("GPUROM"), std::nullopt);
  EXPECT_EQ(nvram.Get("PSFU_STATUS"), std::nullopt);
  EXPECT_EQ(nvram.Get("OTHER"), "kept");
  EXPECT_TRUE(NoChildLeft());
}

// The tool fails on the first variable; the second is deleted all the same.
TEST(NvramDelete, RunsBothCommandsWhenNeitherVariableExists) {
  FakeNvram nvram;
  nvram_delete();
  EXPECT_EQ(nvram.Invocations(),
            (Invocations{{"nvram", "-d", "GPUROM"}, {"nvram", "-d", "PSFU_STATUS"}}));
  nvram.Set("PSFU_STATUS", "1");
  nvram_delete();
  EXPECT_EQ(nvram.Get("PSFU_STATUS"), std::nullopt);
  EXPECT_TRUE(NoChildLeft());
}

struct FromToCase {
  std::int32_t first;
  std::int32_t second;
  std::string value;
};

void PrintTo(const FromToCase& c, std::ostream* os) { *os << c.first << ", " << c.second; }

class NvramSetFromTo : public ::testing::TestWithParam<FromToCase> {};

TEST_P(NvramSetFromTo, WritesEachNumberWithAtLeastThreeDigits) {
  FakeNvram nvram;
  nvram_setfromto(GetParam().first, GetParam().second);
  EXPECT_EQ(SetFromToLine(GetParam().first, GetParam().second), "nvram GPUROM=" + GetParam().value);
  EXPECT_EQ(nvram.Invocations(), (Invocations{{"nvram", "GPUROM=" + GetParam().value}}));
  EXPECT_EQ(nvram.Get("GPUROM"), GetParam().value);
  EXPECT_TRUE(NoChildLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NvramSetFromTo,
    ::testing::Values(FromToCase{3, 12, "v003v012"}, FromToCase{1234, 5, "v1234v005"},
                      FromToCase{-5, 0, "v-05v000"},
                      FromToCase{INT32_MIN, INT32_MAX, "v-2147483648v2147483647"}));

// Texts a shell would act on. "@MARKER@" stands for a file in the store
// folder: a command that a shell ran out of the text would create it.
struct TextCase {
  const char* name;
  std::string text;
  std::string value;  // what GPUROM holds afterwards
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class NvramSetString : public ::testing::TestWithParam<TextCase> {};

std::string WithMarker(std::string text, const std::string& marker) {
  for (std::size_t at; (at = text.find("@MARKER@")) != std::string::npos;) {
    text.replace(at, 8, marker);
  }
  return text;
}

TEST_P(NvramSetString, HandsTheTextToTheToolAsOneArgument) {
  FakeNvram nvram;
  const std::string marker = nvram.Dir() + "/marker";
  const std::string value = WithMarker(GetParam().value, marker);
  const std::size_t descriptors = OpenDescriptorCount();
  nvram_setstring(WithMarker(GetParam().text, marker));
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(nvram.Invocations(), (Invocations{{"nvram", "GPUROM=" + value}}));
  EXPECT_EQ(nvram.Get("GPUROM"), value);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a shell ran part of the text";
  EXPECT_TRUE(NoChildLeft());
}

const std::string kLongText(700, 'L');

INSTANTIATE_TEST_SUITE_P(
    Texts, NvramSetString,
    ::testing::Values(TextCase{"Marker", "Type2", "Type2"}, TextCase{"Empty", "", ""},
                      TextCase{"SeveralHundredCharacters", kLongText, kLongText},
                      TextCase{"ZeroByteEndsTheText", std::string("ab\0; touch @MARKER@", 19),
                               "ab"},
                      TextCase{"Spaces", "  two  words ", "  two  words "},
                      TextCase{"Quotes", "it's \"quoted\"'", "it's \"quoted\"'"},
                      TextCase{"Semicolon", "; touch @MARKER@", "; touch @MARKER@"},
                      TextCase{"CommandSubstitution", "$(touch @MARKER@)", "$(touch @MARKER@)"},
                      TextCase{"Backquotes", "`touch @MARKER@`", "`touch @MARKER@`"},
                      TextCase{"Variable", "$HOME ${PATH}", "$HOME ${PATH}"},
                      TextCase{"LineFeeds", "one\ntouch @MARKER@\n", "one\ntouch @MARKER@\n"},
                      TextCase{"PipesAndRedirections", "x | touch @MARKER@ > y & <z",
                               "x | touch @MARKER@ > y & <z"},
                      TextCase{"LeadingDash", "-d GPUROM", "-d GPUROM"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(NvramSetString, OverwritesAnEarlierValue) {
  FakeNvram nvram;
  nvram.Set("GPUROM", "v003v012");
  nvram_setstring("Type3");
  EXPECT_EQ(nvram.Get("GPUROM"), "Type3");
}

// Without the tool every call returns normally, leaves the store alone and
// leaves no child behind.
TEST(NvramCommands, MissingToolMakesNoCallFail) {
  FakeNvram nvram(FakeNvram::Tool::kNone);
  nvram.Set("GPUROM", "Type1");
  nvram_setstring("Type2");
  nvram_setfromto(1, 2);
  nvram_delete();
  EXPECT_EQ(nvram.Invocations(), Invocations{});
  EXPECT_EQ(nvram.Get("GPUROM"), "Type1");
  EXPECT_TRUE(NoChildLeft());
}

// No new descriptor can be made: the fixed command lines get no pipe, so they
// never start, and every call returns. (nvram_setstring makes no descriptor of
// the host's: its tool starts with only its standard streams and may find
// room enough to run, so only what it leaves behind is checked.)
TEST(NvramCommands, CommandsThatCannotStartAreSkipped) {
  FakeNvram nvram;
  nvram.Set("GPUROM", "Type1");
  const std::size_t descriptors = OpenDescriptorCount();
  {
    DescriptorsExhausted exhausted;
    nvram_setfromto(1, 2);
    nvram_delete();
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(nvram.Invocations(), Invocations{});
  EXPECT_EQ(nvram.Get("GPUROM"), "Type1");
  {
    DescriptorsExhausted exhausted;
    nvram_setstring("Type2");
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_TRUE(NoChildLeft());
}

}  // namespace
}  // namespace kestrel::testing
