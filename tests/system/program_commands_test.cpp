// SPDX-License-Identifier: MIT
// The kestrel program's gpus, log and capture commands, run as a user runs
// them: a child process with a controlled environment.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fake_nvram.h"
#include "fixture_tree.h"
#include "system_support.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kType1Board = "Kor-3F1C08A2B7D45E90";

// The samples are used in place in the source tree and shared by several tests, so a test that
// changes its machine builds a FixtureTree instead.
std::string Sample(const std::string& name) {
  return std::string(KESTREL_SOURCE_DIR) + "/examples/machines/" + name;
}

// Returns a fresh map, so a test can add variables of its own, as the log test does with
// FAKE_NVRAM_STATE.
Environment On(const std::string& root) {
  return {{"KESTREL_FSROOT", root}, {"PATH", FakeToolPath()}};
}

// The index and address columns of `kestrel gpus`, one "index address" per line.
std::vector<std::string> IndexColumns(const std::string& table) {
  std::istringstream lines(table);
  std::vector<std::string> columns;
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    // Splitting at white space works for these two columns only because they come first and hold
    // no spaces; a model such as "Harrier X580" further right would break apart. A table with just
    // a header gives an empty list.
    std::istringstream fields(line);
    std::string index, address;
    fields >> index >> address;
    columns.push_back(index + " " + address);
  }
  return columns;
}

std::map<std::string, std::string> TextEntries(const std::string& report) {
  std::istringstream lines(report);
  std::map<std::string, std::string> entries;
  for (std::string line; std::getline(lines, line);) {
    // Only the first tab splits, so later tabs stay in the value. A line without a tab becomes
    // both key and value, since npos + 1 wraps to 0, and a repeated key keeps its last value.
    const auto tab = line.find('\t');
    entries[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return entries;
}

// The reports' "_device-id": the device id's two bytes, low byte first.
std::string DeviceIdEntry(std::uint16_t device) {
  // For example, 0x2005 becomes "0520": the low byte 05, then the high byte 20. Four digits and
  // the terminating zero fit in the eight bytes.
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x", device & 0xff, device >> 8);
  return text;
}

struct ListedGpu {
  std::string address;
  std::uint16_t device;
};

// `gpus` is the order in which devices are added to the tree, `listing` the order in which the
// program must print them; the two may differ.
struct IndexCase {
  const char* name;
  std::vector<ListedGpu> gpus;
  std::vector<std::string> listing;  // "index address", as `kestrel gpus` lists them
};

// Both ends are included. Buses are counted as integers but written in hexadecimal, so bus 12
// gives "0000:0c:00.0" with device 0x100c. A device id of its own per bus lets the test see when
// an index shows another GPU's data.
std::vector<ListedGpu> OnBuses(const char* domain, int first, int last) {
  std::vector<ListedGpu> gpus;
  for (int bus = first; bus <= last; ++bus) {
    char address[16];
    std::snprintf(address, sizeof address, "%s:%02x:00.0", domain, bus);
    gpus.push_back({address, static_cast<std::uint16_t>(0x1000 + bus)});
  }
  return gpus;
}

// `first` is the number of the first index and counts up by one per GPU, in the order given: two
// GPUs and 0 give GFX0 and GFX1.
std::vector<std::string> Indexed(const std::vector<ListedGpu>& gpus, int first) {
  std::vector<std::string> listing;
  for (const auto& gpu : gpus)
    listing.push_back("GFX" + std::to_string(first++) + " " + gpu.address);
  return listing;
}

// The indexed GPUs go by bus first and by domain only on a tie: 0002:00:00.0 on bus 00 comes
// before 0000:01:00.0, and 0000:03:00.0 before 0001:03:00.0. The device at 0000:00:02.0 gets no
// index and goes last, although its address is the lowest.
IndexCase SharedBus() {
  return {"GpusOfTwoDomainsOnOneBusGetOneIndexEach",
          {{"0000:00:02.0", 0x0002},
           {"0000:01:00.0", 0x0101},
           {"0000:03:00.0", 0x0301},
           {"0001:03:00.0", 0x1301},
           {"0002:00:00.0", 0x2001}},
          {"GFX0 0002:00:00.0", "GFX1 0000:01:00.0", "GFX2 0000:03:00.0", "GFX3 0001:03:00.0",
           "- 0000:00:02.0"}};
}

// Buses 01 to 0a take GFX0 to GFX9. The two GPUs beyond them, on 0b and 0c, must still be listed,
// with "-" for an index.
IndexCase PastTheTenth() {
  const auto gpus = OnBuses("0000", 1, 12);
  auto listing = Indexed({gpus.begin(), gpus.begin() + 10}, 0);
  listing.insert(listing.end(), {"- 0000:0b:00.0", "- 0000:0c:00.0"});
  return {"OnlyTenAreIndexed", gpus, listing};
}

// Its bus is in the table, but the index there belongs to the GPU that put it there.
IndexCase EleventhOnATakenBus() {
  // Bus 05 of domain 0000 holds GFX4 with device 0x1005. The newcomer on the same bus has 0x2005,
  // so if it took over that index, GFX4_device-id would read "0520" instead of "0510".
  auto gpus = OnBuses("0000", 1, 10);
  auto listing = Indexed(gpus, 0);
  gpus.push_back({"0001:05:00.0", 0x2005});
  listing.push_back("- 0001:05:00.0");
  return {"AnEleventhOnATakenBusIsLeftOut", gpus, listing};
}

class GpusIndex : public ::testing::TestWithParam<IndexCase> {};

// Runs two commands on one tree: `gpus` for the index of each address, `static` for the entries
// under each index. The device id, known per address from the case, ties the two together.
TEST_P(GpusIndex, ListsTheIndexTheReportsUse) {
  FixtureTree tree;
  for (const auto& gpu : GetParam().gpus) {
    PciAttributes attributes;
    attributes.device = gpu.device;
    tree.AddPciDevice(gpu.address, attributes);
  }
  // `gpus` asks no board gate, but `static` does, so the tree needs a board name for the second
  // half of the test.
  tree.SetDmiBoardName(kType1Board);
  const ProgramResult gpus = RunKestrel({"gpus"}, On(tree.root()));
  ASSERT_EQ(gpus.exitCode, 0) << gpus.err;
  const auto listing = IndexColumns(gpus.out);
  EXPECT_EQ(listing, GetParam().listing) << gpus.out;
  // Each index's entries are those of the GPU listed with it; a GPU without
  // an index has none.
  std::map<std::string, std::string> expected;
  // The expectation is built from the listing the program printed, not from the case's. So even
  // when the listing check above fails, this part still tells whether the two commands agree.
  for (std::size_t i = 0; i < listing.size(); ++i) {
    // "GFX1 0000:01:00.0" splits at its first space into "GFX1" and the address, which starts one
    // place after the index.
    const std::string index = listing[i].substr(0, listing[i].find(' '));
    const std::string address = listing[i].substr(index.size() + 1);
    for (const auto& gpu : GetParam().gpus) {
      if (gpu.address == address && index != "-") {
        expected[index + "_device-id"] = DeviceIdEntry(gpu.device);
      }
    }
  }
  std::map<std::string, std::string> reported;
  // The loop keeps the returned map alive until it ends. The map owns copies of its strings, so it
  // does not matter that the program's output is gone by then.
  for (const auto& [key, value] : TextEntries(RunKestrel({"static"}, On(tree.root())).out)) {
    if (key.ends_with("_device-id")) reported[key] = value;
  }
  // Comparing whole maps also catches an entry too many, such as one for a GPU listed with "-".
  EXPECT_EQ(reported, expected);
}

INSTANTIATE_TEST_SUITE_P(Machines, GpusIndex,
                         ::testing::Values(SharedBus(), PastTheTenth(), EleventhOnATakenBus()),
                         [](const auto& info) { return std::string(info.param.name); });

// The facts a sample machine without them shows as null, after the model
// (its board's subsystem ids among them).
constexpr const char* kNoDriverFacts =
    "\"power_state\": null, \"runtime_status\": null, \"driver\": null, ";
// The board's subsystem ids are the sample's own.
std::string NoBoardFacts(const std::string& subsystemVendor = "7c1a",
                         const std::string& subsystemDevice = "0101") {
  // The text ends with two braces: one closes the empty "unavailable" object, the other the GPU's
  // own object. Callers therefore go on with ", {" or "]".
  return "\"rom_build\": null, \"unique_id\": null, "
         "\"product_name\": null, \"product_number\": null, \"serial_number\": null, "
         "\"vram_total\": null, \"subsystem_vendor\": \"" +
         subsystemVendor + "\", \"subsystem_device\": \"" + subsystemDevice +
         "\", \"numa_node\": null, \"iommu_group\": null, \"slot\": null, \"boot_vga\": null, "
         "\"boot_display\": null, \"removable\": null, \"d3cold_allowed\": null, "
         "\"power_control\": null, \"vram_vendor\": null, \"firmware_versions\": null, "
         "\"driver_version\": null, \"gpu_firmware\": null, \"awake\": null, \"unavailable\": {}}";
}

// The two forms show the same three GPUs differently: a missing index is "-" in the table and null
// in JSON, and the bus is two digits there but a plain number here. The table's columns are padded
// to their widest cell, so a longer model name in the sample moves everything to its right.
TEST(Gpus, PrintsATableOrAJsonArray) {
  const Environment sample = On(Sample("type1-two-gpus"));
  const ProgramResult text = RunKestrel({"gpus"}, sample);
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(
      text.out,
      "INDEX  ADDRESS       BUS  DISCRETE  DEVICE  REVISION  MODEL                     POWER  "
      "DRIVER  VENDOR\n"
      "GFX0   0000:01:00.0  01   true      5c20    c7        Harrier X580              -      -"
      "       7c1a\n"
      "GFX1   0000:03:00.0  03   true      5c21    c1        Harrier X580 Pro          -      -"
      "       7c1a\n"
      "-      0000:00:02.0  00   false     4b10    02        Sparrow 470 [integrated]  -      -"
      "       7c1a\n");
  const ProgramResult json = RunKestrel({"gpus", "--json"}, sample);
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(
      json.out,
      "[{\"index\": \"GFX0\", \"address\": \"0000:01:00.0\", \"bus\": 1, \"discrete\": true, "
      "\"vendor\": \"7c1a\", \"device\": \"5c20\", \"revision\": \"c7\", \"model\": \"Harrier "
      "X580\", " +
          std::string(kNoDriverFacts) +
          "\"rom_version\": \"113-HX58-0105-A\", \"rom_part_number\": \"113-HX58-0105-A\", " +
          NoBoardFacts() +
          ", {\"index\": \"GFX1\", \"address\": \"0000:03:00.0\", \"bus\": 3, "
          "\"discrete\": true, \"vendor\": \"7c1a\", \"device\": \"5c21\", \"revision\": \"c1\", "
          "\"model\": "
          "\"Harrier X580 Pro\", " +
          kNoDriverFacts +
          "\"rom_version\": \"113-HX58P-0203-A\", \"rom_part_number\": \"113-HX58P-0203-A\", " +
          NoBoardFacts() +
          ", {\"index\": null, \"address\": \"0000:00:02.0\", \"bus\": 0, \"discrete\": false, "
          "\"vendor\": \"7c1a\", \"device\": \"4b10\", \"revision\": \"02\", \"model\": \"Sparrow "
          "470 [integrated]\", " +
          kNoDriverFacts + "\"rom_version\": null, \"rom_part_number\": null, " + NoBoardFacts() +
          "]\n");
}

TEST(Gpus, ShowsWhatIsAbsentAsAbsent) {
  FixtureTree tree;
  const std::string dir = tree.AddPciDevice("0000:05:00.0");
  // With these two files gone, the device must still be listed: its id, revision and model become
  // null, while the vendor and the bus remain.
  tree.Remove(dir + "/device");
  tree.Remove(dir + "/revision");
  const ProgramResult json = RunKestrel({"gpus", "--json"}, On(tree.root()));
  EXPECT_EQ(json.out,
            "[{\"index\": \"GFX0\", \"address\": \"0000:05:00.0\", \"bus\": 5, \"discrete\": true, "
            "\"vendor\": \"7a11\", \"device\": null, \"revision\": null, \"model\": null, " +
                std::string(kNoDriverFacts) + "\"rom_version\": null, \"rom_part_number\": null, " +
                NoBoardFacts("7a11", "0001") + "]\n");
  // With its entry in the device listing removed, no GPU is left. That is a valid answer: an empty
  // array, or a header whose columns shrink to the width of their titles, with exit code 0.
  tree.Remove("sys/bus/pci/devices/0000:05:00.0");
  EXPECT_EQ(RunKestrel({"gpus", "--json"}, On(tree.root())).out, "[]\n");
  const ProgramResult text = RunKestrel({"gpus"}, On(tree.root()));
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.out,
            "INDEX  ADDRESS  BUS  DISCRETE  DEVICE  REVISION  MODEL  POWER  DRIVER  VENDOR\n");
}

TEST(Log, PrintsTheUpdateLogAndDeletesNothing) {
  FakeNvram nvram;
  nvram.Set("GPUROM", "v003v012");
  nvram.Set("PSFU_STATUS", "1");
  Environment environment = On(Sample("unknown-board"));  // the log knows no board gate
  environment["FAKE_NVRAM_STATE"] = nvram.Dir();
  const ProgramResult text = RunKestrel({"log"}, environment);
  EXPECT_EQ(text.exitCode, 0);
  // Only the start is compared: the stored values, in this order. What follows them on the line is
  // left unchecked.
  EXPECT_TRUE(text.out.starts_with("GFX_RPR-log\tv003v012 1 ")) << text.out;
  // The first line feed must also be the last character, which allows exactly one line.
  EXPECT_EQ(text.out.find('\n'), text.out.size() - 1) << "one line: " << text.out;
  const ProgramResult json = RunKestrel({"log", "--json"}, environment);
  EXPECT_TRUE(json.out.starts_with("{\"GFX_RPR-log\": \"v003v012 1 ")) << json.out;
  EXPECT_EQ(nvram.Get("GPUROM"), "v003v012");
  EXPECT_EQ(nvram.Get("PSFU_STATUS"), "1");
  // Each call of the tool, from both runs, may carry the single argument "-p". The first element
  // is compared with itself, so the tool's own name or path does not matter.
  for (const auto& argv : nvram.Invocations()) {
    EXPECT_EQ(argv, (std::vector<std::string>{argv.at(0), "-p"}));
  }
}

// Looks at each entry itself, not at what a link points to, so a link to a folder counts as a
// link. The iterator does not enter linked folders, and `dir` itself is not counted.
std::size_t CountOf(const std::string& dir, fs::file_type type) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    count += entry.symlink_status().type() == type ? 1 : 0;
  }
  return count;
}

TEST(CaptureCommand, SaysWhatItCopied) {
  ScratchDir scratch;
  const std::string copy = scratch.Path("copy");
  const ProgramResult text = RunKestrel({"capture", copy}, On(Sample("type1-two-gpus")));
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("link\tsys/bus/pci/devices/0000:01:00.0 -> "
                          "../../../devices/pci0000:00/0000:00:01.0/0000:01:00.0\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("file\tsys/class/dmi/id/board_name\t21 bytes\n"), std::string::npos);
  // The file count is taken from the copy on disk, so the sample can gain files without a change
  // here. The text stops at the opening bracket; the JSON part below checks the other totals.
  const std::string summary = "captured " + Sample("type1-two-gpus") + " into " + copy + ": " +
                              std::to_string(CountOf(copy, fs::file_type::regular)) + " files (";
  EXPECT_NE(text.out.find(summary), std::string::npos) << text.out;

  // A second folder is needed because capture refuses one that is not empty.
  const std::string again = scratch.Path("again");
  const ProgramResult json = RunKestrel({"capture", again, "--json"}, On(Sample("type1-two-gpus")));
  ASSERT_EQ(json.exitCode, 0) << json.err;
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(again)) {
    // is_regular_file() follows links, so without the second condition a link to a file would add
    // that file's size again.
    if (entry.is_regular_file() && !entry.is_symlink()) bytes += entry.file_size();
  }
  EXPECT_EQ(json.out,
            "{\"root\": \"" + Sample("type1-two-gpus") + "\", \"directory\": \"" + again +
                "\", \"files\": " + std::to_string(CountOf(again, fs::file_type::regular)) +
                ", \"bytes\": " + std::to_string(bytes) +
                ", \"links\": " + std::to_string(CountOf(again, fs::file_type::symlink)) +
                ", \"directories\": " + std::to_string(CountOf(again, fs::file_type::directory)) +
                "}\n");
}

TEST(CaptureCommand, ExitsWithOneAndAMessageWhenItCannotCapture) {
  ScratchDir scratch;
  fs::create_directory(scratch.Path("full"));
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // program runs.
  std::ofstream(scratch.Path("full/mine")) << "kept";
  const struct {
    std::string root, dir, message;
  } cases[] = {
      {Sample("type1-two-gpus"), scratch.Path("full"),
       "kestrel: capture: " + scratch.Path("full") + " is not empty; nothing was copied\n"},
      {Sample("type1-two-gpus"), scratch.Path("no/dir"),
       "kestrel: capture: cannot make or open " + scratch.Path("no/dir") +
           ": No such file or directory\n"},
      {scratch.Path("no-root"), scratch.Path("copy"),
       "kestrel: capture: cannot open the root " + scratch.Path("no-root") +
           ": No such file or directory\n"},
  };
  // The three cases are a folder with something in it, a folder whose parent is missing (capture
  // does not make parents), and a root that cannot be opened. Each must leave standard output
  // empty.
  for (const auto& c : cases) {
    const ProgramResult result = RunKestrel({"capture", c.dir}, On(c.root));
    EXPECT_EQ(result.exitCode, 1) << c.dir;
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(CountOf(scratch.Path("full"), fs::file_type::regular), 1u);
  // The case with the missing root named this folder, so a failure to open the root must come
  // before the target is made.
  EXPECT_FALSE(fs::exists(scratch.Path("copy")));
  // A missing argument is a usage error and exits with 2, unlike a capture that fails, which exits
  // with 1.
  EXPECT_EQ(RunKestrel({"capture"}, On(Sample("type1-two-gpus"))).exitCode, 2);
}

TEST(CaptureCommand, TakesAFolderNamedLikeAnOptionAfterDoubleDash) {
  ScratchDir scratch;
  const fs::path before = fs::current_path();
  fs::current_path(scratch.path());  // the child starts here, so "-copy" is relative to it
  const ProgramResult refused = RunKestrel({"capture", "-copy"}, On(Sample("type1-two-gpus")));
  const ProgramResult result = RunKestrel({"capture", "--", "-copy"}, On(Sample("type1-two-gpus")));
  // The working directory belongs to the whole test process, so it is put back before the checks
  // and before the scratch folder goes out of scope.
  fs::current_path(before);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(scratch.Path("-copy/sys/class/dmi/id/board_name")));
}

}  // namespace
}  // namespace kestrel::testing
