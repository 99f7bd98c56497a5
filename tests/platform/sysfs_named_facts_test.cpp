// SPDX-License-Identifier: MIT
// The facts reached by name: the physical slot among all slots, amdgpu's
// firmware versions, the IOMMU group's link, and NVIDIA's information file of
// a sleeping GPU read only when the module's version keeps it.
#include <gtest/gtest.h>
#include <kestrel/platform.h>

#include <map>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "open_watch.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

constexpr const char* kAddress = "0000:01:00.0";
constexpr const char* kInformation = "proc/driver/nvidia/gpus/0000:01:00.0/information";

// The property `name` of the one GPU of the tree, through one connection.
Observed PropertyOfTheGpu(const char* name) {
  Observed found;
  GPURosterRef roster = GPURosterOpen();
  if (roster == nullptr) return found;
  GPURosterForEachGPU(
      roster, [&](GPURosterGPU gpu) { found = Observe(GPURosterGPUCopyProperty(gpu, 0, name)); });
  GPURosterClose(roster);
  return found;
}

class SysfsNamedFacts : public ::testing::TestWithParam<platform::Resolution> {
 protected:
  FixtureTree tree_;
  const ScopedResolution resolution_{GetParam()};
  const std::string dir_ = tree_.AddPciDevice(kAddress);
};

// A placeholder slot ("DDDD:BB") and a slot of another device name no slot of
// this one; the first slot naming DDDD:BB:dd does, whatever the function.
TEST_P(SysfsNamedFacts, TheSlotIsTheOneWhoseAddressNamesTheDevice) {
  EXPECT_EQ(PropertyOfTheGpu("slot"), Observed::Absent()) << "no slots folder";
  tree_.WriteFile("sys/bus/pci/slots/0-1/address", "0000:01\n");
  tree_.WriteFile("sys/bus/pci/slots/7/address", "0000:02:00\n");
  tree_.WriteFile("sys/bus/pci/slots/8/address", "0001:01:00\n");
  EXPECT_EQ(PropertyOfTheGpu("slot"), Observed::Absent());
  tree_.WriteFile("sys/bus/pci/slots/12/address", "0000:01:00\n");
  EXPECT_EQ(PropertyOfTheGpu("slot"), Observed::Text("12"));
}

// Each *_fw_version file as "component=version" lines in name order; other
// names and blank versions are left out, no file or no folder is no fact.
TEST_P(SysfsNamedFacts, TheFirmwareVersionsAreComponentAndVersionLines) {
  EXPECT_EQ(PropertyOfTheGpu("firmware-versions"), Observed::Absent());
  tree_.WriteFile(dir_ + "/fw_version/notes", "x\n");
  tree_.WriteFile(dir_ + "/fw_version/_fw_version", "0x00000001\n");
  tree_.WriteFile(dir_ + "/fw_version/ta_ras_fw_version", "\n");
  EXPECT_EQ(PropertyOfTheGpu("firmware-versions"), Observed::Absent());
  tree_.WriteFile(dir_ + "/fw_version/sos_fw_version", "0x00270048\n");
  tree_.WriteFile(dir_ + "/fw_version/mec_fw_version", "0x000001f8\n");
  EXPECT_EQ(PropertyOfTheGpu("firmware-versions"),
            Observed::Text("mec=0x000001f8\nsos=0x00270048\n"));
}

TEST_P(SysfsNamedFacts, TheIommuGroupIsTheLinksLastName) {
  EXPECT_EQ(PropertyOfTheGpu("iommu-group"), Observed::Absent());
  tree_.MakeDir("sys/kernel/iommu_groups/23");
  tree_.Symlink(dir_ + "/iommu_group", "../../../kernel/iommu_groups/23");
  EXPECT_EQ(PropertyOfTheGpu("iommu-group"), Observed::Text("23"));
}

// A sleeping NVIDIA GPU: its information file is read for a module from
// 590.44.01 on and for no other, nor without a module version.
TEST_P(SysfsNamedFacts, ASleepingGpusInformationIsReadOnlyUnderAModuleThatKeepsIt) {
  tree_.MakeDir("sys/bus/pci/drivers/nvidia");
  tree_.Symlink(dir_ + "/driver", "../../../bus/pci/drivers/nvidia");
  tree_.WriteFile(dir_ + "/power/runtime_status", "suspended\n");
  tree_.WriteFile(dir_ + "/power_state", "D3cold\n");
  tree_.WriteFile(kInformation, "GPU UUID: \t GPU-1a2b\nGPU Firmware: \t 590.44.01\n");
  OpenWatch information(tree_.Path(kInformation));
  ASSERT_TRUE(information.ok());
  const struct {
    const char* version;  // nullptr: no version file
    bool kept;
  } cases[] = {{nullptr, false},      {"580.95.05\n", false}, {"590.44.00\n", false},
               {"590.44.01\n", true}, {"595.45.04\n", true},  {"?\n", false}};
  for (const auto& c : cases) {
    const std::string what = c.version != nullptr ? c.version : "no version";
    if (c.version != nullptr) tree_.WriteFile("sys/module/nvidia/version", c.version);
    EXPECT_EQ(PropertyOfTheGpu("gpu-firmware"),
              c.kept ? Observed::Text("590.44.01") : Observed::Absent())
        << what;
    EXPECT_EQ(information.Opens(), c.kept ? 1 : 0) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SysfsNamedFacts, kBothResolutions, ResolutionParamName());

}  // namespace
}  // namespace kestrel::testing
