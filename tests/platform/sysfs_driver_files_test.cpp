// SPDX-License-Identifier: MIT
// What each driver publishes in a GPU's folder, its power state, and the
// NVIDIA driver's information file, read only while the GPU is awake.

#include <gtest/gtest.h>
#include <kestrel/platform.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "open_watch.h"
#include "power_cases.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

// The cases lay out a GPU folder in a fixture tree, read properties through a connection, and
// compare the answers with the text of the files. SysfsDriverFiles holds one tree and one path
// resolution per case, and its helpers only write into that tree, so a file must be laid before
// the read that should see it. SysfsNvidiaPower builds a new tree for each pair of power files
// instead. OpenLog gives the paths that were opened and OpenWatch counts the opens of a single
// file, so a case can also check what was left untouched. Both suites run under both resolutions.
constexpr const char* kAddress = "0000:01:00.0";
// The helpers write here, while reads go through sys/bus/pci/devices, as the open counts further
// down show. The address is spelled out in this path and in the next one, so a change to kAddress
// has to be made in all three.
constexpr const char* kDir = "sys/devices/pci0000:01/0000:01:00.0";
constexpr const char* kInformation = "proc/driver/nvidia/gpus/0000:01:00.0/information";
constexpr const char* kUuid = "GPU-3f9a1c2e-7b40-4d58-9e61-a2c4f08d1b73";

std::string InformationText() {
  // The padding after each colon mixes tabs and spaces, and the tests expect the bare value, such
  // as "95.04.65.00.13", so this text also checks that the padding is dropped.
  return std::string("Model: \t\t Osprey G5120\nIRQ:   \t\t 171\nGPU UUID: \t ") + kUuid +
         "\nVideo BIOS: \t 95.04.65.00.13\nBus Type: \t PCIe\n";
}

// One property of the GPU for each name, through one connection.
std::map<std::string, Observed> Properties(const std::vector<const char*>& names) {
  std::map<std::string, Observed> found;
  GPURosterRef roster = GPURosterOpen();
  // An empty map differs from every full map a test expects, so a connection that did not open
  // shows up as a failed comparison.
  if (roster == nullptr) return found;
  GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
    // A name given twice is asked twice and the later answer overwrites the earlier one.
    // EachFileIsReadOncePerConnection relies on the second asking.
    for (const char* name : names) found[name] = Observe(GPURosterGPUCopyProperty(gpu, 0, name));
  });
  GPURosterClose(roster);
  return found;
}

class SysfsDriverFiles : public ::testing::TestWithParam<platform::Resolution> {
 protected:
  void AddGpu(const PciAttributes& attributes = {}) { tree_.AddPciDevice(kAddress, attributes); }
  void Write(const std::string& file, const std::string& text) {
    tree_.WriteFile(std::string(kDir) + "/" + file, text);
  }
  void LinkDriver(const std::string& driver) {
    tree_.MakeDir("sys/bus/pci/drivers/" + driver);
    // Three steps up from sys/devices/pci0000:01/0000:01:00.0 is sys, so the link leads to the
    // folder made just above.
    tree_.Symlink(std::string(kDir) + "/driver", "../../../bus/pci/drivers/" + driver);
  }
  // An NVIDIA GPU with its information file, and the power files given.
  void AddNvidiaGpu(const std::optional<std::string>& runtimeStatus,
                    const std::optional<std::string>& powerState) {
    AddGpu();
    LinkDriver("nvidia");
    // With nullopt the file is not written at all, which is a different case from a blank file.
    if (runtimeStatus) Write("power/runtime_status", *runtimeStatus + "\n");
    if (powerState) Write("power_state", *powerState + "\n");
    tree_.WriteFile(kInformation, InformationText());
  }

  ScopedResolution resolution_{GetParam()};
  FixtureTree tree_;
};

// The files' texts all differ, so a property wired to the wrong file gives a wrong value and
// cannot pass by chance.
TEST_P(SysfsDriverFiles, EachFileAnswersItsOwnPropertyAsText) {
  AddGpu();
  LinkDriver("amdgpu");
  const std::map<std::string, std::string> files = {
      {"power_state", "D0\n"},
      {"power/runtime_status", "active\n"},
      {"vbios_version", "113-D65201-046\n"},
      {"vbios_build", "00159017\n"},
      {"unique_id", "87fc3ea34b2236f3\n"},
      {"product_name", "Harrier X580 Board\n"},
      {"product_number", "102-D65201-00\n"},
      {"serial_number", "PX58K0123456\n"},
      {"mem_info_vram_total", "17163091968\n"},
  };
  for (const auto& [file, text] : files) Write(file, text);
  // The node answers none of these names.
  Write("of_node/power-state", std::string("D3cold\0", 7));
  // The explicit length of 5 keeps the closing NUL, which a plain literal would lose; strings in a
  // device tree node end that way.
  Write("of_node/driver", std::string("node\0", 5));
  // Eleven names are answered from nine files and the driver link: with no ATY,Rom# in the node,
  // that name and rom-part-number both give the text of vbios_version.
  EXPECT_EQ(Properties({"power-state", "runtime-status", "driver", "rom-part-number", "rom-build",
                        "unique-id", "product-name", "product-number", "serial-number",
                        "vram-total", "ATY,Rom#"}),
            (std::map<std::string, Observed>{
                {"power-state", Observed::Text("D0")},
                {"runtime-status", Observed::Text("active")},
                {"driver", Observed::Text("amdgpu")},
                {"rom-part-number", Observed::Text("113-D65201-046")},
                {"rom-build", Observed::Text("00159017")},
                {"unique-id", Observed::Text("87fc3ea34b2236f3")},
                {"product-name", Observed::Text("Harrier X580 Board")},
                {"product-number", Observed::Text("102-D65201-00")},
                {"serial-number", Observed::Text("PX58K0123456")},
                {"vram-total", Observed::Text("17163091968")},
                {"ATY,Rom#", Observed::Text("113-D65201-046")},
            }));
}

// The FRU files are often there and empty; trailing white space is no part
// of a fact, and a blank file is none.
TEST_P(SysfsDriverFiles, AnEmptyOrAbsentFileIsAbsent) {
  AddGpu();
  Write("product_name", "\n");
  Write("serial_number", "");
  Write("product_number", "102-D65201-00\n\n");
  // A plain blocking open of a FIFO waits for a writer, so a reader that took this for an ordinary
  // file could hang. The answer expected for rom-build is absent.
  tree_.MakeFifo(std::string(kDir) + "/vbios_build");
  EXPECT_EQ(
      Properties({"product-name", "serial-number", "product-number", "vbios-build", "rom-build",
                  "unique-id", "vram-total", "power-state", "runtime-status", "driver"}),
      (std::map<std::string, Observed>{
          {"product-name", Observed::Absent()},
          {"serial-number", Observed::Absent()},
          {"product-number", Observed::Text("102-D65201-00")},
          {"vbios-build", Observed::Absent()},  // a file name is no property name
          {"rom-build", Observed::Absent()},
          {"unique-id", Observed::Absent()},
          {"vram-total", Observed::Absent()},
          {"power-state", Observed::Absent()},
          {"runtime-status", Observed::Absent()},
          {"driver", Observed::Absent()},
      }));
}

// The target is the raw text of the link, written as it stands, so a case may hold a path that
// leads nowhere.
struct DriverLinkCase {
  const char* target;
  Observed expected;
};

TEST_P(SysfsDriverFiles, TheDriverIsTheLinksLastNameAndItsTargetIsNeverOpened) {
  AddGpu();
  // A closing slash does not hide the name, so "drivers/nouveau/" still gives "nouveau", while "/"
  // and "../.." have no last name that could be a driver.
  for (const auto& c :
       {DriverLinkCase{"../../../bus/pci/drivers/xe", Observed::Text("xe")},
        DriverLinkCase{"../../../bus/pci/drivers/nouveau/", Observed::Text("nouveau")},
        DriverLinkCase{"i915", Observed::Text("i915")}, DriverLinkCase{"/", Observed::Absent()},
        DriverLinkCase{"../..", Observed::Absent()}}) {
    tree_.Remove(std::string(kDir) + "/driver");
    tree_.Symlink(std::string(kDir) + "/driver", c.target);
    // The log starts after the link is laid, so it holds only what the property read opens.
    OpenLog log;
    EXPECT_EQ(PropertyOfEachGpu("driver"), std::vector<Observed>{c.expected}) << c.target;
    // The link's own path ends in "driver" without an s, so opening the link does not match; only
    // a path through the drivers folder would.
    for (const auto& path : log.paths()) EXPECT_EQ(path.find("drivers"), std::string::npos) << path;
  }
  tree_.Remove(std::string(kDir) + "/driver");
  Write("driver", "amdgpu\n");  // a file, not the kernel's link
  EXPECT_EQ(PropertyOfEachGpu("driver"), std::vector<Observed>{Observed::Absent()});
}

// Sources are added from the weakest to the strongest, so each new answer shows that the file just
// written displaced the one before it.
TEST_P(SysfsDriverFiles, TheRomVersionComesFromTheNodeThenVbiosVersionThenTheNvidiaDriver) {
  AddNvidiaGpu("active", "D0");
  EXPECT_EQ(PropertyOfEachGpu("ATY,Rom#"), std::vector<Observed>{Observed::Text("95.04.65.00.13")});
  Write("vbios_version", "\n");  // blank: no fact, so the driver's answers
  EXPECT_EQ(PropertyOfEachGpu("ATY,Rom#"), std::vector<Observed>{Observed::Text("95.04.65.00.13")});
  // The two spaces before the newline must go as well: the answer is "113-D65201-046" alone.
  Write("vbios_version", "113-D65201-046  \n");
  EXPECT_EQ(PropertyOfEachGpu("ATY,Rom#"), std::vector<Observed>{Observed::Text("113-D65201-046")});
  // Nine bytes are the eight of "113-NODE" and the closing NUL, which must not appear in the
  // answer.
  Write("of_node/ATY,Rom#", std::string("113-NODE\0", 9));
  EXPECT_EQ(PropertyOfEachGpu("ATY,Rom#"), std::vector<Observed>{Observed::Text("113-NODE")});
  // The part number is the file's alone.
  EXPECT_EQ(PropertyOfEachGpu("rom-part-number"),
            std::vector<Observed>{Observed::Text("113-D65201-046")});
}

TEST_P(SysfsDriverFiles, TheUniqueIdComesFromUniqueIdThenTheNvidiaDriver) {
  AddNvidiaGpu("active", "D0");
  EXPECT_EQ(PropertyOfEachGpu("unique-id"), std::vector<Observed>{Observed::Text(kUuid)});
  // A blank file counts as no answer, so the search goes on to the driver's UUID and does not stop
  // at an empty text.
  Write("unique_id", "\n");
  EXPECT_EQ(PropertyOfEachGpu("unique-id"), std::vector<Observed>{Observed::Text(kUuid)});
  Write("unique_id", "87fc3ea34b2236f3\n");
  EXPECT_EQ(PropertyOfEachGpu("unique-id"),
            std::vector<Observed>{Observed::Text("87fc3ea34b2236f3")});
}

// Each file once per connection, whatever is asked and how often; the power
// files once more, just before the information file.
TEST_P(SysfsDriverFiles, EachFileIsReadOncePerConnection) {
  AddNvidiaGpu("active", "D0");
  Write("product_name", "Osprey Board\n");
  // The watch is set after the file is written, so laying the fixture is not counted.
  OpenWatch information(tree_.Path(kInformation));
  ASSERT_TRUE(information.ok());
  OpenLog log;
  const std::vector<const char*> names = {"product-name", "ATY,Rom#", "unique-id", "driver",
                                          "product-name", "ATY,Rom#", "unique-id", "driver"};
  EXPECT_EQ(Properties(names)["unique-id"], Observed::Text(kUuid));
  std::map<std::string, int> opened;
  // A path that was never opened reads back as 0 from this map, so a file that was skipped fails
  // the checks for 1.
  for (const auto& path : log.paths()) ++opened[path];
  const std::string gpu = std::string("sys/bus/pci/devices/") + kAddress + "/";
  EXPECT_EQ(opened[gpu + "product_name"], 1);
  EXPECT_EQ(opened[gpu + "driver"], 1);
  // Neither power property is among the names asked, so this one open is the check made before the
  // information file.
  EXPECT_EQ(opened[gpu + "power_state"], 1);
  EXPECT_EQ(opened[gpu + "power/runtime_status"], 1);
  EXPECT_EQ(opened[kInformation], 1);
  // The watch sits on the file itself and must agree with the log, though four of the eight
  // askings have the information file as their source.
  EXPECT_EQ(information.Opens(), 1);
}

// There is no tree member here, because each pair of power files needs a tree without the files of
// the pair before.
class SysfsNvidiaPower : public ::testing::TestWithParam<platform::Resolution> {
 protected:
  ScopedResolution resolution_{GetParam()};
};

// Reading the information file takes a power reference on the GPU, which
// wakes one that sleeps: it is opened only when the one rule says awake, and
// the platform's answer is that rule's, for every pair of power files.
TEST_P(SysfsNvidiaPower, TheInformationFileIsReadOnlyWhileTheRuleSaysAwake) {
  for (const auto& status : RuntimeStatusCases()) {
    for (const auto& state : PowerStateCases()) {
      const std::string what = std::string(status.name) + " " + state.name;
      FixtureTree tree;
      const std::string dir = tree.AddPciDevice(kAddress);
      tree.Symlink(dir + "/driver", "../../../bus/pci/drivers/nvidia");
      LayPowerFiles(tree, dir, status, state);
      tree.WriteFile(kInformation, InformationText());
      OpenWatch information(tree.Path(kInformation));
      ASSERT_TRUE(information.ok());
      const GPUAwake expected = ExpectedAwake(status, state);
      GPURosterRef roster = GPURosterOpen();
      ASSERT_NE(roster, nullptr);
      GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
        EXPECT_EQ(GPURosterGPUAwake(gpu), expected) << what;
        const bool awake = expected == GPUAwake::kAwake;
        // No unique_id or vbios_version file is written here, so the information file is the only
        // source, and absent means it was left alone.
        EXPECT_EQ(Observe(GPURosterGPUCopyProperty(gpu, 0, "unique-id")),
                  awake ? Observed::Text(kUuid) : Observed::Absent())
            << what;
        EXPECT_EQ(Observe(GPURosterGPUCopyProperty(gpu, 0, "ATY,Rom#")),
                  awake ? Observed::Text("95.04.65.00.13") : Observed::Absent())
            << what;
      });
      // Leaving the file unread because the GPU sleeps is an absence and must not mark the
      // connection as failed.
      EXPECT_FALSE(GPURosterFailed(roster)) << what;
      GPURosterClose(roster);
      // Two properties draw on the file, yet an awake GPU gives one open, since its content is
      // kept for the connection.
      EXPECT_EQ(information.Opens(), expected == GPUAwake::kAwake ? 1 : 0) << what;
    }
  }
}

// The parameter is the resolution; the power states are looped over inside the test.
INSTANTIATE_TEST_SUITE_P(States, SysfsNvidiaPower, kBothResolutions,
                         [](const auto& info) { return ResolutionName(info.param); });

// The power files are read again when the information file is wanted: the
// GPU may have gone to sleep since a property read them.
TEST_P(SysfsDriverFiles, ThePowerFilesAreReadAgainJustBeforeTheInformationFile) {
  AddNvidiaGpu("active", "D0");
  OpenWatch information(tree_.Path(kInformation));
  ASSERT_TRUE(information.ok());
  GPURosterRef roster = GPURosterOpen();
  ASSERT_NE(roster, nullptr);
  GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
    EXPECT_EQ(Observe(GPURosterGPUCopyProperty(gpu, 0, "runtime-status")),
              Observed::Text("active"));
    // The files change while the connection is open and has already read "active", so an answer
    // based on the earlier reading would open the information file.
    Write("power/runtime_status", "suspended\n");
    Write("power_state", "D3cold\n");
    EXPECT_EQ(Observe(GPURosterGPUCopyProperty(gpu, 0, "ATY,Rom#")), Observed::Absent());
    // The second reading replaces the kept one: the same property that gave "active" now gives
    // "suspended".
    EXPECT_EQ(Observe(GPURosterGPUCopyProperty(gpu, 0, "runtime-status")),
              Observed::Text("suspended"));
  });
  GPURosterClose(roster);
  EXPECT_EQ(information.Opens(), 0);
}

TEST_P(SysfsDriverFiles, OnlyTheNvidiaDriverHasAnInformationFile) {
  for (const char* driver : {"nouveau", "amdgpu"}) {
    FixtureTree tree;
    tree.AddPciDevice(kAddress);
    tree.Symlink(std::string(kDir) + "/driver", std::string("../../../bus/pci/drivers/") + driver);
    // The information file is laid for these drivers too, so an absent answer shows that the
    // driver's name decides and not a missing file.
    tree.WriteFile(kInformation, InformationText());
    OpenLog log;
    EXPECT_EQ(PropertyOfEachGpu("ATY,Rom#"), std::vector<Observed>{Observed::Absent()}) << driver;
    for (const auto& path : log.paths()) EXPECT_FALSE(path.starts_with("proc/")) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SysfsDriverFiles, kBothResolutions, ResolutionParamName());

}  // namespace
}  // namespace kestrel::testing
