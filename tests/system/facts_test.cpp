// SPDX-License-Identifier: MIT
// `kestrel facts`: the one document an inventory tool reads per host.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kestrel/version.h>

#include <string>

#include "fake_nvram.h"
#include "fixture_tree.h"
#include "system_support.h"

namespace kestrel::testing {
namespace {

using ::testing::HasSubstr;

std::string Sample(const std::string& name) {
  return std::string(KESTREL_SOURCE_DIR) + "/examples/machines/" + name;
}

// PATH names the fake tools here, so a tool that the program looked up by name would come from
// that path and not from the host's own folders.
ProgramResult Facts(const std::string& root) {
  return RunKestrel({"facts"}, {{"KESTREL_FSROOT", root}, {"PATH", FakeToolPath()}});
}

// The listing's objects as `gpus --json` prints them.
std::string Listed(const std::string& root) {
  // `facts` puts the same array inside a longer line, so the listing's final line feed has to go
  // before the two texts can be compared. The listing must have printed something, since pop_back
  // needs a non-empty string.
  std::string listed = RunKestrel({"gpus", "--json"}, {{"KESTREL_FSROOT", root}}).out;
  listed.pop_back();  // the line feed
  return listed;
}

// The document is compared byte for byte, so key order, spacing and the final line feed all count.
// The GPU part comes from a second run of the program, which ties `facts` to `gpus --json` without
// repeating each object here.
TEST(Facts, TheTypeOneSampleWhole) {
  const ProgramResult result = Facts(Sample("type1-two-gpus"));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  const std::string board =
      "\"board\": {\"board_id\": \"Kor-3F1C08A2B7D45E90\", \"config_type\": 1, "
      "\"id_source\": \"dmi\", \"id_path\": \"sys/class/dmi/id/board_name\", "
      "\"id\": \"Kor-3F1C08A2B7D45E90\"}";
  // A key joins the GPU's index and the property name, with the comma of "ATY,EFIVersionROMB"
  // written as an underscore.
  const std::string firmware =
      "\"firmware\": {\"GFX0_ATY_EFIVersionROMB\": \"113-HX58-0105\", "
      "\"GFX1_ATY_EFIVersionROMB\": \"113-HX58P-0203\"}";
  EXPECT_EQ(result.out, "{\"version\": \"" KESTREL_VERSION_STRING "\", " + board +
                            ", \"gpus\": " + Listed(Sample("type1-two-gpus")) + ", " + firmware +
                            ", \"asic_subsystem_id\": 258}\n");
  // Ids as lspci spells them; the integrated GPU too, without an index.
  EXPECT_THAT(result.out, HasSubstr("{\"index\": \"GFX0\", \"address\": \"0000:01:00.0\", "
                                    "\"bus\": 1, \"discrete\": true, \"vendor\": \"7c1a\", "
                                    "\"device\": \"5c20\", \"revision\": \"c7\""));
  // Only discrete GPUs are numbered, so the integrated one has a JSON null as its index and not a
  // quoted string.
  EXPECT_THAT(result.out, HasSubstr("{\"index\": null, \"address\": \"0000:00:02.0\", "
                                    "\"bus\": 0, \"discrete\": false, \"vendor\": \"7c1a\", "
                                    "\"device\": \"4b10\""));
}

TEST(Facts, TheBoardAsEachSampleNamesIt) {
  const struct {
    const char* sample;
    // A fragment that the output must hold. The last one runs on into the "gpus" array to show
    // that an unknown board still has its first GPU listed as GFX0.
    const char* board;
  } cases[] = {
      {"devicetree-type3",
       "\"board\": {\"board_id\": \"Kor-C27A95E18B04D6F3\", \"config_type\": 3, \"id_source\": "
       "\"device-tree\", \"id_path\": \"sys/firmware/devicetree/base\", "
       "\"id\": \"Kor-C27A95E18B04D6F3\"}"},
      {"type2-two-gpus",
       "\"board\": {\"board_id\": \"Kor-8C15D7B39E60F2A4\", \"config_type\": 2, \"id_source\": "
       "\"dmi\", \"id_path\": \"sys/class/dmi/id/board_name\", "
       "\"id\": \"Kor-8C15D7B39E60F2A4\"}"},
      // Not a known board: the GPUs are listed, the firmware list is empty, no
      // line on standard error, and the document is still whole.
      {"unknown-board",
       "\"board\": {\"board_id\": \"Sample-Board-X1\", \"config_type\": 0, \"id_source\": "
       "\"dmi\", \"id_path\": \"sys/class/dmi/id/board_name\", \"id\": \"Sample-Board-X1\"}, "
       "\"gpus\": [{\"index\": \"GFX0\""},
  };
  for (const auto& c : cases) {
    const ProgramResult result = Facts(Sample(c.sample));
    EXPECT_EQ(result.exitCode, 0) << c.sample;
    EXPECT_EQ(result.err, "") << c.sample;
    EXPECT_THAT(result.out, HasSubstr(c.board)) << c.sample;
  }
  // The pattern ends with the closing brace and the line feed, so these are the last two keys of
  // the document.
  EXPECT_THAT(Facts(Sample("unknown-board")).out,
              HasSubstr("\"firmware\": {}, \"asic_subsystem_id\": 0}\n"));
}

TEST(Facts, AMachineWithoutGpusOrBoardIdentifierIsStillADocument) {
  FixtureTree tree;
  // The folder exists and is empty: the scan succeeds and finds nothing, which is exit 0 with a
  // document. The next test has a root that cannot be opened, which is exit 1 without one.
  tree.MakeDir("sys/bus/pci/devices");
  const ProgramResult result = Facts(tree.root());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out,
              HasSubstr("\"board\": {\"board_id\": null, \"config_type\": 0, \"id_source\": null, "
                        "\"id_path\": null, \"id\": null}, \"gpus\": [], \"firmware\": {}, "
                        "\"asic_subsystem_id\": 0}\n"));
}

TEST(Facts, AnUnreadableRootIsAFailureWithoutADocument) {
  const ProgramResult result = Facts("/nonexistent-kestrel-root");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr("kestrel: cannot open the root /nonexistent-kestrel-root"));
}

TEST(Facts, RunsNoCommandAndDeletesNothing) {
  FakeNvram nvram;
  nvram.Set("GPUROM", "Type1");
  nvram.Set("PSFU_STATUS", "1");
  // This goes to RunKestrel directly because Facts() has no way to pass FAKE_NVRAM_STATE.
  const ProgramResult result = RunKestrel({"facts"}, {{"KESTREL_FSROOT", Sample("type1-two-gpus")},
                                                      {"PATH", FakeToolPath()},
                                                      {"FAKE_NVRAM_STATE", nvram.Dir()}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("RPR")));
  EXPECT_EQ(nvram.Get("GPUROM"), "Type1");
  EXPECT_EQ(nvram.Get("PSFU_STATUS"), "1");
  // The two unchanged values would not reveal a command that only reads; the empty list of
  // invocations does.
  EXPECT_TRUE(nvram.Invocations().empty());
}

}  // namespace
}  // namespace kestrel::testing
