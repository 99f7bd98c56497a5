// SPDX-License-Identifier: MIT
// The kestrel program, run as a user would: on the sample machines shipped
// under examples/machines/, with a controlled environment.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kestrel/version.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "fixture_tree.h"
#include "program_runner.h"

namespace {

using kestrel::testing::FakeNvram;
using kestrel::testing::ProgramResult;
using kestrel::testing::RunKestrel;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the built program on the sample machines and compares exit status, standard output and
// standard error with exact text. Sample turns a machine's name into its folder, OnSample passes
// that folder as KESTREL_FSROOT, and RunKestrel hands back a ProgramResult for the checks. Tests
// about firmware variables make a FakeNvram first, name its folder in FAKE_NVRAM_STATE and read
// the variables back after the run, so the FakeNvram has to outlive the run. The table at the end
// holds one row per command line and covers option order, refusals and error wording.
std::string Sample(const std::string& name) {
  return std::string(KESTREL_SOURCE_DIR) + "/examples/machines/" + name;
}

// `kestrel ARGS` on a sample machine, with a PATH that has no nvram tool.
ProgramResult OnSample(const std::string& machine, const std::vector<std::string>& arguments) {
  // The sample is chosen through the environment alone, never through an argument, so the
  // arguments stay exactly what a user would type. Tests that need a working nvram call RunKestrel
  // themselves with another PATH.
  return RunKestrel(arguments, {{"KESTREL_FSROOT", Sample(machine)}, {"PATH", "/usr/bin:/bin"}});
}

// The whole output is compared, not a part of it, so an added key, a changed order or a missing
// final newline fails here.
TEST(KestrelBoard, PrintsIdentifierAndType) {
  const ProgramResult text = OnSample("type2-two-gpus", {"board"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.out, "board_id\tKor-8C15D7B39E60F2A4\nconfig_type\t2\n");
  // A second sample with another type shows that the number follows the machine: 2 above, 3 here.
  const ProgramResult json = OnSample("devicetree-type3", {"board", "--json"});
  // The JSON keeps the names until 1.2 beside the new ones for a release.
  EXPECT_EQ(json.out,
            "{\"board_id\": \"Kor-C27A95E18B04D6F3\", \"config_type\": 3, "
            "\"board-id\": \"Kor-C27A95E18B04D6F3\", \"config-type\": 3}\n");
}

// Text shows the absent identifier as "-" and JSON as null, so a reader can tell it from an empty
// string. The type falls to 0 in both forms, and the exit status is still 0.
TEST(KestrelBoard, MarksAnAbsentIdentifierAsAbsent) {
  // The device-tree sample without its board-id file is a machine with no identifier.
  const kestrel::testing::FixtureTree tree;  // a folder of this test's own
  const std::string& root = tree.root();
  // The shipped sample must stay intact for the other tests, so the file is removed from a copy.
  // With copy_symlinks a link stays a link; without it the copy would follow the link and
  // duplicate its target.
  std::filesystem::copy(
      Sample("devicetree-type3"), root,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  // The file is found by its name, so the test need not know where the sample keeps it. Removing
  // the entry just visited is allowed during the walk; only whether the iterator notices such
  // changes is left unspecified.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().filename() == "board-id") std::filesystem::remove(entry.path());
  }
  const kestrel::testing::Environment environment = {{"KESTREL_FSROOT", root}};
  EXPECT_EQ(RunKestrel({"board"}, environment).out, "board_id\t-\nconfig_type\t0\n");
  const ProgramResult json = RunKestrel({"board", "--json"}, environment);
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(json.out,
            "{\"board_id\": null, \"config_type\": 0, \"board-id\": null, \"config-type\": 0}\n");
}

// KESTREL_FSROOT names a sample, so --record is accepted only together with --this-host; without
// it the same command exits with 2, as the tests below check. The sample's config_type is 2, hence
// the marker "Type2".
TEST(KestrelBoard, RecordWritesTheMarker) {
  FakeNvram nvram;
  const ProgramResult result = RunKestrel({"board", "--record", "--this-host"},
                                          {{"KESTREL_FSROOT", Sample("type2-two-gpus")},
                                           {"PATH", std::getenv("PATH")},
                                           {"FAKE_NVRAM_STATE", nvram.Dir()}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(nvram.Get("GPUROM"), "Type2");
}

// Deleting the update's outcome must be asked for, and writing or deleting
// this host's firmware variables while reading another machine too.
TEST(KestrelFirmwareVariables, WhatIsNotMeantRunsNothing) {
  // The first two rows lack --delete, which is refused whatever the root is. The other rows name a
  // root other than this host without --this-host; "examples" shows that a relative path counts as
  // well, and the last row that options before the command change nothing.
  const struct {
    std::vector<std::string> arguments;
    std::string root;
  } refused[] = {
      {{"dynamic"}, "/"},
      {{"dynamic", "--json", "--this-host"}, ""},
      {{"dynamic", "--delete"}, Sample("type1-two-gpus")},
      {{"dynamic", "--delete", "--json"}, "examples"},
      {{"board", "--record"}, Sample("type1-two-gpus")},
      {{"--record", "--json", "board"}, Sample("type1-two-gpus")},
  };
  for (const auto& c : refused) {
    // Each row gets its own variables, so what one command did can't show up in the next row.
    FakeNvram nvram;
    nvram.Set("GPUROM", "Type1");
    nvram.Set("PSFU_STATUS", "1");
    const ProgramResult result = RunKestrel(c.arguments, {{"KESTREL_FSROOT", c.root},
                                                          {"PATH", std::getenv("PATH")},
                                                          {"FAKE_NVRAM_STATE", nvram.Dir()}});
    // The exit status alone would also fit a command that acted first and complained afterwards,
    // so the variables and the tool's calls are checked too.
    EXPECT_EQ(result.exitCode, 2) << c.arguments.front() << " on " << c.root;
    EXPECT_EQ(nvram.Get("GPUROM"), "Type1") << c.arguments.front() << " on " << c.root;
    EXPECT_EQ(nvram.Get("PSFU_STATUS"), "1") << c.arguments.front() << " on " << c.root;
    // Unchanged values could still hide a call that changed nothing; an empty list of calls rules
    // that out.
    EXPECT_TRUE(nvram.Invocations().empty()) << c.arguments.front() << " on " << c.root;
  }
}

// Identifiers are printed as their bytes in stored order, lowest byte first: device 5c20 is the
// bytes 20 5c and reads "205c", and revision c7 in four bytes reads "c7000000".
TEST(KestrelReports, StaticOnTheTypeOneSampleIndexesByBus) {
  const ProgramResult result = OnSample("type1-two-gpus", {"static", "--json"});
  EXPECT_EQ(result.exitCode, 0);
  // GFX0 is the GPU on bus 1 (device 5c20), GFX1 the one on bus 3.
  EXPECT_EQ(result.out,
            "{\"GFX0_device-id\": \"205c\", \"GFX0_model\": \"Harrier X580\", "
            "\"GFX0_revision-id\": \"c7000000\", \"GFX1_device-id\": \"215c\", "
            "\"GFX1_model\": \"Harrier X580 Pro\", \"GFX1_revision-id\": \"c1000000\"}\n");
}

// The same command reports a different property for each board type: ATY_ROM# on the type 2 sample
// and ATY_EFIVersionROMB on the type 1 sample, each with one line per GPU in index order.
TEST(KestrelReports, FirmwareListFollowsTheBoardType) {
  EXPECT_EQ(OnSample("type2-two-gpus", {"firmware"}).out,
            "GFX0_ATY_ROM#\t113-OSP9100-017\nGFX1_ATY_ROM#\t113-OSP9100-018\n");
  EXPECT_EQ(OnSample("type1-two-gpus", {"firmware"}).out,
            "GFX0_ATY_EFIVersionROMB\t113-HX58-0105\nGFX1_ATY_EFIVersionROMB\t113-HX58P-0203\n");
}

// The report holds one number for the whole machine, not one per GPU, so the order of the visit
// decides which GPU it describes. The bytes 01 02 read with the high byte first give 1 * 256 + 2 =
// 258.
TEST(KestrelReports, SsidOfTheGpuVisitedLast) {
  // Bus 3 is offered after bus 1; its identifier bytes are 00 00 01 02.
  EXPECT_EQ(OnSample("type1-two-gpus", {"ssid"}).out, "asic_subsystem_id\t258\n");
  // JSON carries the same number under two keys, while the text form has one line.
  EXPECT_EQ(OnSample("type1-two-gpus", {"ssid", "--json"}).out,
            "{\"asic_subsystem_id\": 258, \"ssid\": 258}\n");
}

// A board that is not known is no error: the status is 0 and the text is empty. JSON still gives
// an empty object, so a caller can parse the output without a special case.
TEST(KestrelReports, UnknownBoardGivesEmptyReports) {
  for (const char* command : {"static", "firmware", "dynamic"}) {
    // A bare "dynamic" would be refused with status 2 for want of --delete, so the arguments come
    // from the helper and not from the command's name alone.
    std::vector<std::string> arguments = kestrel::testing::CommandArguments(command);
    const ProgramResult text = OnSample("unknown-board", arguments);
    EXPECT_EQ(text.exitCode, 0) << command;
    EXPECT_EQ(text.out, "") << command;
    arguments.push_back("--json");
    EXPECT_EQ(OnSample("unknown-board", arguments).out, "{}\n") << command;
  }
}

// Two runs share one set of variables. The first must report the values and then remove them, and
// the second must show that they are gone.
TEST(KestrelDynamic, ReadsTheUpdateVariablesThenDeletesThem) {
  FakeNvram nvram;
  nvram.Set("GPUROM", "Type1");
  nvram.Set("PSFU_STATUS", "1");
  const std::map<std::string, std::string> environment = {
      {"KESTREL_FSROOT", Sample("type1-two-gpus")},
      {"PATH", std::getenv("PATH")},
      {"FAKE_NVRAM_STATE", nvram.Dir()}};

  // Both switches are needed here: --delete because the command removes what it reads, and
  // --this-host because the root names a sample.
  const std::vector<std::string> arguments = {"dynamic", "--delete", "--this-host", "--json"};
  const ProgramResult first = RunKestrel(arguments, environment);
  EXPECT_EQ(first.exitCode, 0);
  // Only the start of the object is compared, since the text of the update log continues after the
  // two variables.
  EXPECT_THAT(first.out, StartsWith("{\"GFX0_ATY_EFIVersionB\": \"01.01.05\", "
                                    "\"GFX0_ATY_EFIVersionROMB\": \"113-HX58-0105\", "));
  // The log entry begins with the two variables joined by a space, GPUROM "Type1" and then
  // PSFU_STATUS "1", with more text after them.
  EXPECT_THAT(first.out, HasSubstr("\"GFX_RPR-log\": \"Type1 1 "));
  EXPECT_EQ(nvram.Get("GPUROM"), std::nullopt);
  EXPECT_EQ(nvram.Get("PSFU_STATUS"), std::nullopt);

  // The key stays in the output after the deletion; only the two values are missing from its text.
  const ProgramResult second = RunKestrel(arguments, environment);
  EXPECT_THAT(second.out, Not(HasSubstr("Type1 1 ")));
  EXPECT_THAT(second.out, HasSubstr("\"GFX_RPR-log\": \""));
}

TEST(KestrelUsage, HelpListsEveryCommandAndWarnsAboutDeletion) {
  const ProgramResult result = RunKestrel({"--help"}, {});
  EXPECT_EQ(result.exitCode, 0);
  for (const char* command : {"board", "static", "firmware", "dynamic", "ssid", "gpus", "log",
                              "capture", "doctor", "metrics"}) {
    // The line break, the two spaces before and the space after tie the match to an entry of the
    // command list. A plain search for "log" or "static" would also be met by the running text.
    EXPECT_THAT(result.out, HasSubstr(std::string("\n  ") + command + " ")) << command;
  }
  EXPECT_THAT(result.out, HasSubstr("this DELETES the firmware variables GPUROM and PSFU_STATUS"));
  EXPECT_THAT(result.out, HasSubstr("\n  help COMMAND\n"));
  EXPECT_THAT(result.out, HasSubstr("static, firmware and dynamic are empty"));
}

TEST(KestrelUsage, EveryHelpFitsEightyColumns) {
  // This list is longer than the ones in the neighbouring tests: facts, check and help have to
  // keep to the width as well.
  for (const char* command : {"board", "static", "firmware", "dynamic", "ssid", "gpus", "log",
                              "capture", "doctor", "metrics", "facts", "check", "help"}) {
    std::istringstream lines(RunKestrel({command, "--help"}, {}).out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      // size() counts bytes, so a character of several bytes counts as more than one column.
      EXPECT_LE(line.size(), 80u) << command << ": " << line;
    }
    // Without this check a command that printed nothing would pass, because the loop above would
    // never run.
    EXPECT_GT(count, 3) << command;
  }
}

TEST(KestrelUsage, EachCommandHasItsOwnHelp) {
  for (const char* command : {"board", "static", "firmware", "dynamic", "ssid", "gpus", "log",
                              "capture", "doctor", "metrics"}) {
    const ProgramResult result = RunKestrel({command, "--help"}, {});
    EXPECT_EQ(result.exitCode, 0) << command;
    EXPECT_THAT(result.out, StartsWith(std::string("usage: kestrel ") + command + " "));
    // "Commands:" belongs to the general help, so finding it would mean that the command fell back
    // to that text.
    EXPECT_THAT(result.out, Not(HasSubstr("Commands:"))) << command;
    // This is a substring search, good enough because no other command in the list occurs inside
    // these three words. A new command named "firm" would wrongly count as gated.
    const bool gated = std::string("static firmware dynamic").find(command) != std::string::npos;
    // Comparing two truth values checks both directions: the three gated commands must carry the
    // sentence and the others must not.
    EXPECT_EQ(result.out.find("Empty on a board that is not known") != std::string::npos, gated)
        << command;
  }
}

// One row of the table: what to type, what to expect, and any variables beyond the usual two. The
// default for extra lets a row leave it out.
struct CommandLineCase {
  std::vector<std::string> arguments;
  int exitCode;
  std::string firstLine;  // of standard output, or of standard error when it is not empty
  kestrel::testing::Environment extra = {};
};

class KestrelCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(KestrelCommandLine, ExitStatusAndFirstLine) {
  kestrel::testing::Environment environment = {{"KESTREL_FSROOT", Sample("type1-two-gpus")},
                                               {"PATH", "/usr/bin:/bin"}};
  // A map's insert leaves existing keys alone, so a row can add variables but can't replace the
  // root or the PATH.
  environment.insert(GetParam().extra.begin(), GetParam().extra.end());
  const ProgramResult result = RunKestrel(GetParam().arguments, environment);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
  // Standard error wins when it holds anything, so a stray warning on a successful run fails the
  // comparison of the first line.
  const std::string& shown = result.err.empty() ? result.out : result.err;
  EXPECT_EQ(shown.substr(0, shown.find('\n')), GetParam().firstLine);
  // Status 2 is a refused command line: nothing may reach standard output, and the message must be
  // exactly one line, even when it quotes odd input.
  if (GetParam().exitCode == 2) {
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "one line";
  }
}

// Several rows expect this same line with the options before, after or around the command, which
// shows that their place doesn't matter.
const std::string kSsid = "{\"asic_subsystem_id\": 258, \"ssid\": 258}";

// After "--" nothing is an option: {"--json", "--", "ssid"} still runs ssid, while {"ssid", "--",
// "--json"} has an extra argument. POSIXLY_CORRECT makes getopt stop at the first plain word, yet
// --json after ssid must still count. The hint names a command's help only once that command was
// read: "static --verbose" points to static's help, "-x static" to the general one. A known option
// that doesn't fit, as in "--record static", is judged after the command is known and so names it.
// The escape byte in "bo\x1bgus" must come back as visible text.
INSTANTIATE_TEST_SUITE_P(
    Table, KestrelCommandLine,
    ::testing::Values(
        CommandLineCase{{"--version"}, 0, "kestrel " KESTREL_VERSION_STRING},
        CommandLineCase{
            {"--help"}, 0, "usage: kestrel [OPTIONS] COMMAND [OPTIONS] [--] [ARGUMENT]"},
        CommandLineCase{{"help"}, 0, "usage: kestrel [OPTIONS] COMMAND [OPTIONS] [--] [ARGUMENT]"},
        CommandLineCase{
            {"gpus", "--help"}, 0, "usage: kestrel gpus [-s ADDRESS | --index N] [--json | -m]"},
        CommandLineCase{{"gpus", "-m", "--json"},
                        2,
                        "kestrel: give --json or -m, not both; try 'kestrel gpus --help'"},
        CommandLineCase{{"--json", "gpus", "--machine"},
                        2,
                        "kestrel: give --json or -m, not both; try 'kestrel gpus --help'"},
        CommandLineCase{{"static", "-m"},
                        2,
                        "kestrel: 'static' takes no option '-m'; try 'kestrel static --help'"},
        CommandLineCase{
            {"gpus", "--machine"},
            0,
            "\"index\" \"address\" \"bus\" \"discrete\" \"vendor\" \"device\" "
            "\"revision\" \"model\" \"power_state\" \"runtime_status\" \"driver\" \"rom_version\" "
            "\"rom_part_number\" \"rom_build\" \"unique_id\" \"product_name\" \"product_number\" "
            "\"serial_number\" \"vram_total\" \"subsystem_vendor\" \"subsystem_device\" "
            "\"numa_node\" \"iommu_group\" \"slot\" \"boot_vga\" \"boot_display\" \"removable\" "
            "\"d3cold_allowed\" \"power_control\" \"vram_vendor\" \"firmware_versions\" "
            "\"driver_version\" \"gpu_firmware\" \"awake\" \"unavailable\""},
        CommandLineCase{{"-h", "capture"}, 0, "usage: kestrel capture [--json] DIR"},
        CommandLineCase{
            {"help", "metrics"}, 0, "usage: kestrel metrics [--output FILE] [--expect FILE]"},
        CommandLineCase{
            {"check", "--help"},
            0,
            "usage: kestrel check --expect FILE [--strict] [-s ADDRESS | --index N] [--json]"},
        CommandLineCase{{"check", "--json"},
                        2,
                        "kestrel: 'check' needs --expect FILE; try 'kestrel check --help'"},
        CommandLineCase{{"check", "--expect"},
                        2,
                        "kestrel: option '--expect' needs a value; try 'kestrel check --help'"},
        CommandLineCase{
            {"metrics", "--strict"},
            2,
            "kestrel: 'metrics' takes no option '--strict'; try 'kestrel metrics --help'"},
        CommandLineCase{{"--expect", "p.yml", "facts"},
                        2,
                        "kestrel: 'facts' takes no option '--expect'; try 'kestrel facts --help'"},
        CommandLineCase{{"--json", "ssid"}, 0, kSsid},
        CommandLineCase{{"ssid", "--json"}, 0, kSsid},
        CommandLineCase{{"-q", "--json", "ssid", "--quiet"}, 0, kSsid},
        CommandLineCase{{"ssid", "--json"}, 0, kSsid, {{"POSIXLY_CORRECT", "1"}}},
        CommandLineCase{{"--json", "--", "ssid"}, 0, kSsid},
        CommandLineCase{{}, 2, "kestrel: no command given; try 'kestrel --help'"},
        CommandLineCase{{"bogus"}, 2, "kestrel: unknown command 'bogus'; try 'kestrel --help'"},
        CommandLineCase{
            {"bo\x1bgus"}, 2, "kestrel: unknown command 'bo\\x1bgus'; try 'kestrel --help'"},
        CommandLineCase{
            {"ssid", "--", "--json"},
            2,
            "kestrel: 'ssid' got an extra argument '--json'; try 'kestrel ssid --help'"},
        CommandLineCase{{"static", "--verbose"},
                        2,
                        "kestrel: unknown option '--verbose'; try 'kestrel static --help'"},
        CommandLineCase{{"-x", "static"}, 2, "kestrel: unknown option '-x'; try 'kestrel --help'"},
        CommandLineCase{{"static", "--json=yes"},
                        2,
                        "kestrel: option '--json' takes no value; try 'kestrel static --help'"},
        CommandLineCase{
            {"--record", "static"},
            2,
            "kestrel: 'static' takes no option '--record'; try 'kestrel static --help'"},
        CommandLineCase{
            {"metrics", "--json"},
            2,
            "kestrel: 'metrics' takes no option '--json'; try 'kestrel metrics --help'"},
        CommandLineCase{{"metrics", "--output"},
                        2,
                        "kestrel: option '--output' needs a value; try 'kestrel metrics --help'"},
        CommandLineCase{
            {"capture"}, 2, "kestrel: 'capture' needs DIR; try 'kestrel capture --help'"},
        CommandLineCase{
            {"capture", "a", "b"},
            2,
            "kestrel: 'capture' got an extra argument 'b'; try 'kestrel capture --help'"},
        CommandLineCase{
            {"help", "bogus"}, 2, "kestrel: unknown command 'bogus'; try 'kestrel --help'"},
        CommandLineCase{{"dynamic", "--json"},
                        2,
                        "kestrel: 'dynamic' would delete the firmware variables GPUROM and "
                        "PSFU_STATUS after reading them: give --delete to mean it, or run "
                        "'kestrel log', which reads the update log without deleting; try "
                        "'kestrel dynamic --help'"},
        CommandLineCase{{"dynamic", "--delete"},
                        2,
                        "kestrel: KESTREL_FSROOT names another machine, but 'dynamic' would "
                        "delete GPUROM and PSFU_STATUS on this host: give --this-host to mean "
                        "this host's firmware variables; try 'kestrel dynamic --help'"},
        CommandLineCase{{"board", "--record"},
                        2,
                        "kestrel: KESTREL_FSROOT names another machine, but 'board' would "
                        "write GPUROM on this host: give --this-host to mean this host's "
                        "firmware variables; try 'kestrel board --help'"},
        CommandLineCase{
            {"static", "--this-host"},
            2,
            "kestrel: 'static' takes no option '--this-host'; try 'kestrel static --help'"},
        CommandLineCase{{"board", "--this-host", "--json"},
                        0,
                        "{\"board_id\": \"Kor-3F1C08A2B7D45E90\", \"config_type\": 1, "
                        "\"board-id\": \"Kor-3F1C08A2B7D45E90\", \"config-type\": 1}"},
        CommandLineCase{
            {"dynamic", "--help"}, 0, "usage: kestrel dynamic --delete [--this-host] [--json]"}));

}  // namespace
