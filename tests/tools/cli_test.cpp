// The kestrel program, run as a user would: on the sample machines shipped
// under examples/machines/, with a controlled environment.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "program_runner.h"

namespace {

using kestrel::testing::FakeNvram;
using kestrel::testing::ProgramResult;
using kestrel::testing::RunKestrel;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string Sample(const std::string& name) {
  return std::string(KESTREL_SOURCE_DIR) + "/examples/machines/" + name;
}

// `kestrel ARGS` on a sample machine, with a PATH that has no nvram tool.
ProgramResult OnSample(const std::string& machine, const std::vector<std::string>& arguments) {
  return RunKestrel(arguments, {{"KESTREL_FSROOT", Sample(machine)}, {"PATH", "/usr/bin:/bin"}});
}

TEST(KestrelBoard, PrintsIdentifierAndType) {
  const ProgramResult text = OnSample("type2-two-gpus", {"board"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.out, "board-id\tKor-8C15D7B39E60F2A4\nconfig-type\t2\n");
  const ProgramResult json = OnSample("devicetree-type3", {"board", "--json"});
  EXPECT_EQ(json.out, "{\"board-id\": \"Kor-C27A95E18B04D6F3\", \"config-type\": 3}\n");
}

TEST(KestrelBoard, SaysWhenThereIsNoIdentifier) {
  const ProgramResult result =
      RunKestrel({"board", "--json"}, {{"KESTREL_FSROOT", "/nonexistent-kestrel-root"}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "{\"board-id\": null, \"config-type\": 0}\n");
}

TEST(KestrelBoard, RecordWritesTheMarker) {
  FakeNvram nvram;
  const ProgramResult result =
      RunKestrel({"board", "--record"}, {{"KESTREL_FSROOT", Sample("type2-two-gpus")},
                                         {"PATH", std::getenv("PATH")},
                                         {"FAKE_NVRAM_STATE", nvram.Dir()}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(nvram.Get("GPUROM"), "Type2");
}

TEST(KestrelReports, StaticOnTheTypeOneSampleIndexesByBus) {
  const ProgramResult result = OnSample("type1-two-gpus", {"static", "--json"});
  EXPECT_EQ(result.exitCode, 0);
  // GFX0 is the GPU on bus 1 (device 5c20), GFX1 the one on bus 3.
  EXPECT_EQ(result.out,
            "{\"GFX0_device-id\": \"205c\", \"GFX0_model\": \"Harrier X580\", "
            "\"GFX0_revision-id\": \"c7000000\", \"GFX1_device-id\": \"215c\", "
            "\"GFX1_model\": \"Harrier X580 Pro\", \"GFX1_revision-id\": \"c1000000\"}\n");
}

TEST(KestrelReports, FirmwareListFollowsTheBoardType) {
  EXPECT_EQ(OnSample("type2-two-gpus", {"firmware"}).out,
            "GFX0_ATY_ROM#\t113-OSP9100-017\nGFX1_ATY_ROM#\t113-OSP9100-018\n");
  EXPECT_EQ(OnSample("type1-two-gpus", {"firmware"}).out,
            "GFX0_ATY_EFIVersionROMB\t113-HX58-0105\nGFX1_ATY_EFIVersionROMB\t113-HX58P-0203\n");
}

TEST(KestrelReports, SsidOfTheGpuVisitedLast) {
  // Bus 3 is offered after bus 1; its identifier bytes are 00 00 01 02.
  EXPECT_EQ(OnSample("type1-two-gpus", {"ssid"}).out, "ssid\t258\n");
  EXPECT_EQ(OnSample("type1-two-gpus", {"ssid", "--json"}).out, "{\"ssid\": 258}\n");
}

TEST(KestrelReports, UnknownBoardGivesEmptyReports) {
  for (const char* command : {"static", "firmware", "dynamic"}) {
    const ProgramResult text = OnSample("unknown-board", {command});
    EXPECT_EQ(text.exitCode, 0) << command;
    EXPECT_EQ(text.out, "") << command;
    EXPECT_EQ(OnSample("unknown-board", {command, "--json"}).out, "{}\n") << command;
  }
}

TEST(KestrelDynamic, ReadsTheUpdateVariablesThenDeletesThem) {
  FakeNvram nvram;
  nvram.Set("GPUROM", "Type1");
  nvram.Set("PSFU_STATUS", "1");
  const std::map<std::string, std::string> environment = {
      {"KESTREL_FSROOT", Sample("type1-two-gpus")},
      {"PATH", std::getenv("PATH")},
      {"FAKE_NVRAM_STATE", nvram.Dir()}};

  const ProgramResult first = RunKestrel({"dynamic", "--json"}, environment);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_THAT(first.out, StartsWith("{\"GFX0_ATY_EFIVersionB\": \"01.01.05\", "
                                    "\"GFX0_ATY_EFIVersionROMB\": \"113-HX58-0105\", "));
  EXPECT_THAT(first.out, HasSubstr("\"GFX_RPR-log\": \"Type1 1 "));
  EXPECT_EQ(nvram.Get("GPUROM"), std::nullopt);
  EXPECT_EQ(nvram.Get("PSFU_STATUS"), std::nullopt);

  const ProgramResult second = RunKestrel({"dynamic", "--json"}, environment);
  EXPECT_THAT(second.out, Not(HasSubstr("Type1 1 ")));
  EXPECT_THAT(second.out, HasSubstr("\"GFX_RPR-log\": \""));
}

TEST(KestrelUsage, HelpListsEveryCommandAndWarnsAboutDeletion) {
  const ProgramResult result = RunKestrel({"--help"}, {});
  EXPECT_EQ(result.exitCode, 0);
  for (const char* command : {"board", "static", "firmware", "dynamic", "ssid"}) {
    EXPECT_THAT(result.out, HasSubstr(std::string("  ") + command + " ")) << command;
  }
  EXPECT_THAT(result.out,
              HasSubstr("DELETES the firmware variables GPUROM\n      and PSFU_STATUS"));
}

struct UsageCase {
  std::vector<std::string> arguments;
  const char* message;
};

class KestrelUsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(KestrelUsageErrors, ExitTwoWithAClearMessage) {
  const ProgramResult result = RunKestrel(GetParam().arguments, {});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, KestrelUsageErrors,
    ::testing::Values(UsageCase{{}, "no command given"},
                      UsageCase{{"bogus"}, "unknown command 'bogus'"},
                      UsageCase{{"static", "--verbose"}, "unknown option '--verbose'"},
                      UsageCase{{"static", "--record"}, "unknown option '--record'"},
                      UsageCase{{"ssid", "extra"}, "'ssid' takes 0 argument(s)"}));

}  // namespace
