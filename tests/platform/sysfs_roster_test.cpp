// GPU enumeration and properties of the sysfs backend, on fixture trees,
// through the public functions; each case runs with both path resolutions.

#include <gtest/gtest.h>
#include <kestrel/platform.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

PciAttributes Display(std::uint16_t device, std::uint32_t classCode = 0x030000) {
  PciAttributes attributes;
  attributes.classCode = classCode;
  attributes.device = device;
  return attributes;
}

GpuView Gpu(bool discrete, std::int32_t bus, std::uint16_t device) {
  return {discrete, true, Observed::Number(bus), Observed::Data(LittleEndian32(device))};
}

class SysfsRoster : public ::testing::TestWithParam<platform::Resolution> {
 protected:
  ScopedResolution resolution_{GetParam()};
  FixtureTree tree_;
};

TEST_P(SysfsRoster, OffersDisplayControllersInAddressOrder) {
  tree_.AddPciDevice("10000:00:02.0", Display(0x0006));
  tree_.AddPciDevice("0001:00:00.0", Display(0x0005));
  tree_.AddPciDevice("0000:03:00.0", Display(0x0004, 0x030200));  // 3D controller
  tree_.AddPciDevice("0000:01:00.0", Display(0x0003, 0x038000));  // other display controller
  tree_.AddPciDevice("0000:00:02.0", Display(0x0002));
  tree_.AddPciDevice("0000:00:1f.0", Display(0x0007, 0x060100));  // a bridge
  tree_.AddPciDevice("0000:02:00.0", Display(0x0008, 0x020000));  // a network controller
  EXPECT_EQ(ViewMachine(),
            (std::vector<GpuView>{Gpu(false, 0, 0x0002), Gpu(true, 1, 0x0003), Gpu(true, 3, 0x0004),
                                  Gpu(true, 0, 0x0005), Gpu(true, 0, 0x0006)}));
}

TEST_P(SysfsRoster, SkipsEntriesThatAreNoPciAddressOrNoReadableClass) {
  const std::string real = tree_.AddPciDevice("0000:05:00.0", Display(0x0001));
  for (const char* name : {"0000:5:00.0", "0000:05:00.0.bak", "gpu", "0000:05:00.8"}) {
    tree_.Symlink(std::string("sys/bus/pci/devices/") + name, "../../../../" + real);
  }
  tree_.AddPciDevice("0000:06:00.0", Display(0x0002));
  tree_.WriteFile("sys/devices/pci0000:06/0000:06:00.0/class", "display\n");
  tree_.AddPciDevice("0000:07:00.0", Display(0x0003));
  tree_.WriteFile("sys/devices/pci0000:07/0000:07:00.0/class", "0x0300\n");  // class 0x000300
  tree_.AddPciDevice("0000:08:00.0", Display(0x0004));
  tree_.Remove("sys/devices/pci0000:08/0000:08:00.0/class");
  tree_.MakeFifo("sys/devices/pci0000:08/0000:08:00.0/class");
  EXPECT_EQ(ViewMachine(), (std::vector<GpuView>{Gpu(true, 5, 0x0001)}));
}

TEST_P(SysfsRoster, DoesNotOpenWithoutThePciDeviceDirectory) {
  EXPECT_EQ(GPURosterOpen(), nullptr);  // an empty root
  tree_.WriteFile("sys/bus/pci/devices", "not a directory");
  EXPECT_EQ(GPURosterOpen(), nullptr);
  setenv("KESTREL_FSROOT", (tree_.root() + "/missing").c_str(), 1);
  EXPECT_EQ(GPURosterOpen(), nullptr);
}

TEST_P(SysfsRoster, AMachineWithoutGpusOpensAndOffersNone) {
  tree_.AddPciDevice("0000:00:1f.0", Display(0x0007, 0x060100));
  GPURosterRef roster = GPURosterOpen();
  ASSERT_NE(roster, nullptr);
  EXPECT_TRUE(GPURosterWaitForPublish(roster, 240000));
  EXPECT_TRUE(ViewGpus(roster).empty());
  GPURosterClose(roster);
}

TEST_P(SysfsRoster, AConnectionKeepsTheGpusAndTheRootItOpenedWith) {
  tree_.AddPciDevice("0000:01:00.0", Display(0x0001));
  GPURosterRef roster = GPURosterOpen();
  ASSERT_NE(roster, nullptr);
  tree_.AddPciDevice("0000:02:00.0", Display(0x0002));
  {
    FixtureTree other;  // KESTREL_FSROOT now names another, empty machine
    EXPECT_EQ(GPURosterOpen(), nullptr);
    const std::vector<GpuView> expected{Gpu(true, 1, 0x0001)};
    EXPECT_EQ(ViewGpus(roster), expected);
    EXPECT_EQ(ViewGpus(roster), expected);  // a second pass sees the same
  }
  GPURosterClose(roster);
}

TEST_P(SysfsRoster, TheServiceGoesWithTheDeviceDirectory) {
  const std::string dir = tree_.AddPciDevice("0000:03:00.0", Display(0x0001));
  GPURosterRef roster = GPURosterOpen();
  ASSERT_NE(roster, nullptr);
  EXPECT_EQ(ViewGpus(roster), (std::vector<GpuView>{Gpu(true, 3, 0x0001)}));
  tree_.Remove(dir);
  const auto views = ViewGpus(roster);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_FALSE(views[0].hasService);
  GPURosterClose(roster);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SysfsRoster, kBothResolutions, ResolutionParamName());

// ---- Properties -------------------------------------------------------------

struct PropertyCase {
  std::string name;
  Observed expected;
  friend void PrintTo(const PropertyCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
};

// One GPU at 0000:03:00.0 with every attribute, a firmware node, and no
// PCI ID database.
class SysfsProperties
    : public ::testing::TestWithParam<std::tuple<platform::Resolution, PropertyCase>> {
 protected:
  SysfsProperties() {
    PciAttributes attributes;
    attributes.vendor = 0x7a11;
    attributes.device = 0x67df;
    attributes.subsystemVendor = 0x1ee7;
    attributes.subsystemDevice = 0x0b31;
    attributes.revision = 0xc7;
    attributes.vbiosVersion = "113-K0042-01";
    attributes.ofNode = {{"ATY,EFIVersionB", std::string("1.02\0", 5)},
                         {"ATY,AsicSubSystemID", LittleEndian32(0x12345678)},
                         {"revision-id", std::string("\x01\x02", 2)}};
    tree_.AddPciDevice("0000:03:00.0", attributes);
    tree_.WriteFile("sys/devices/pci0000:03/vendor", "0x5ca1\n");  // beside the device, not in it
  }

  ScopedResolution resolution_{std::get<0>(GetParam())};
  FixtureTree tree_;
};

TEST_P(SysfsProperties, AnswersTheRegistryForm) {
  const auto& c = std::get<1>(GetParam());
  EXPECT_EQ(PropertyOfEachGpu(c.name.c_str()), std::vector<Observed>{c.expected}) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SysfsProperties,
    ::testing::Combine(
        kBothResolutions,
        ::testing::Values(
            PropertyCase{"pci-bus-number", Observed::Number(3)},
            PropertyCase{"vendor-id", Observed::Data(LittleEndian32(0x7a11))},
            PropertyCase{"device-id", Observed::Data(std::string("\xdf\x67\0\0", 4))},
            PropertyCase{"subsystem-vendor-id", Observed::Data(LittleEndian32(0x1ee7))},
            PropertyCase{"subsystem-id", Observed::Data(LittleEndian32(0x0b31))},
            PropertyCase{"ATY,Rom#", Observed::Text("113-K0042-01")},
            PropertyCase{"ATY,EFIVersionB", Observed::Data(std::string("1.02\0", 5))},
            PropertyCase{"ATY,AsicSubSystemID", Observed::Data(LittleEndian32(0x12345678))},
            // The firmware node's file comes before the attribute.
            PropertyCase{"revision-id", Observed::Data(std::string("\x01\x02", 2))},
            PropertyCase{"model", Observed::Absent()},  // no database in the root
            PropertyCase{"ATY,EFIVersionROMB", Observed::Absent()},
            PropertyCase{"vendor", Observed::Absent()},  // a file name is no property name
            PropertyCase{"class", Observed::Absent()},
            // Names that would leave the firmware node.
            PropertyCase{"../vendor", Observed::Absent()}, PropertyCase{"..", Observed::Absent()},
            PropertyCase{".", Observed::Absent()}, PropertyCase{"", Observed::Absent()})),
    [](const auto& info) {
      return ResolutionName(std::get<0>(info.param)) + "_" + std::to_string(info.index);
    });

class SysfsAttributes : public ::testing::TestWithParam<platform::Resolution> {
 protected:
  // Adds the GPU 0000:01:00.0 and answers its directory.
  std::string AddGpu(const PciAttributes& attributes = {}) {
    return tree_.AddPciDevice("0000:01:00.0", attributes);
  }

  ScopedResolution resolution_{GetParam()};
  FixtureTree tree_;
};

TEST_P(SysfsAttributes, AnAttributeThatDoesNotParseIsAbsent) {
  const std::string dir = AddGpu();
  tree_.WriteFile(dir + "/vendor", "0xzz\n");
  tree_.WriteFile(dir + "/device", "");
  tree_.WriteFile(dir + "/subsystem_vendor", "0x123456789\n");
  tree_.Remove(dir + "/subsystem_device");
  tree_.WriteFile(dir + "/revision", "0x01 0x02\n");
  for (const char* name :
       {"vendor-id", "device-id", "subsystem-vendor-id", "subsystem-id", "revision-id"}) {
    EXPECT_EQ(PropertyOfEachGpu(name), std::vector<Observed>{Observed::Absent()}) << name;
  }
}

TEST_P(SysfsAttributes, TheRomVersionLosesOnlyItsLineFeed) {
  const std::string dir = AddGpu();
  EXPECT_EQ(PropertyOfEachGpu("ATY,Rom#"), std::vector<Observed>{Observed::Absent()});
  tree_.WriteFile(dir + "/vbios_version", "V 1.0");
  EXPECT_EQ(PropertyOfEachGpu("ATY,Rom#"), std::vector<Observed>{Observed::Text("V 1.0")});
  tree_.WriteFile(dir + "/vbios_version", "V 1.0\n\n");
  EXPECT_EQ(PropertyOfEachGpu("ATY,Rom#"), std::vector<Observed>{Observed::Text("V 1.0\n")});
}

TEST_P(SysfsAttributes, PropertiesAreReadWhenAskedFor) {
  const std::string dir = AddGpu();
  GPURosterRef roster = GPURosterOpen();
  tree_.WriteFile(dir + "/of_node/ATY,EFIVersionB", "late");
  GPURosterForEachGPU(roster, [](GPURosterGPU gpu) {
    EXPECT_EQ(Observe(GPURosterGPUCopyProperty(gpu, 0, "ATY,EFIVersionB")), Observed::Data("late"));
  });
  GPURosterClose(roster);
}

// Real sysfs is made of links; they are followed only while they stay inside.
TEST_P(SysfsAttributes, LinksLeavingTheRootReachNothingOutside) {
  FixtureTree outside;
  const std::string outsideDir = outside.AddPciDevice("0000:09:00.0", Display(0x0009));
  outside.WriteFile(outsideDir + "/of_node/ATY,EFIVersionB", "outside");
  setenv("KESTREL_FSROOT", tree_.root().c_str(), 1);
  const std::string dir = AddGpu(Display(0x0001));
  tree_.Symlink("sys/bus/pci/devices/0000:09:00.0", outside.Path(outsideDir));
  tree_.Symlink("sys/bus/pci/devices/0000:0a:00.0",
                "../../../../../../../../../../.." + outside.Path(outsideDir));
  tree_.Symlink(dir + "/of_node/ATY,EFIVersionB",
                outside.Path(outsideDir + "/of_node/ATY,EFIVersionB"));
  EXPECT_EQ(ViewMachine(), (std::vector<GpuView>{Gpu(true, 1, 0x0001)}));
  EXPECT_EQ(PropertyOfEachGpu("ATY,EFIVersionB"), std::vector<Observed>{Observed::Absent()});
}

// Opening a device's config, rom or resource files would wake it; named
// pipes stand in for them, and for an attribute, so that a reader that
// opened one and waited would hang the test.
TEST_P(SysfsAttributes, OpensOnlyTheNamedAttributeFiles) {
  const std::string dir = AddGpu(Display(0x0001));
  for (const char* file : {"config", "rom", "resource0", "resource", "resource0_wc"}) {
    tree_.MakeFifo(dir + "/" + file);
  }
  tree_.Remove(dir + "/subsystem_vendor");
  tree_.MakeFifo(dir + "/subsystem_vendor");
  tree_.WritePciIds("7a11  Vendor\n\t0001  Widget\n");
  OpenLog recorder;
  for (const char* name :
       {"pci-bus-number", "vendor-id", "device-id", "subsystem-vendor-id", "subsystem-id",
        "revision-id", "model", "ATY,Rom#", "config", "rom", "resource0", "ATY,EFIVersionB"}) {
    PropertyOfEachGpu(name);
  }
  EXPECT_EQ(PropertyOfEachGpu("subsystem-vendor-id"), std::vector<Observed>{Observed::Absent()});
  const std::vector<std::string> allowed = {
      "class",    "vendor",       "device", "subsystem_vendor", "subsystem_device",
      "revision", "vbios_version"};
  for (const auto& path : recorder.paths()) {
    if (path == "sys/bus/pci/devices" || path.starts_with("usr/share/")) continue;
    ASSERT_TRUE(path.starts_with("sys/bus/pci/devices/0000:01:00.0")) << path;
    const std::string rest = path.substr(std::string("sys/bus/pci/devices/0000:01:00.0").size());
    if (rest.empty() || rest.starts_with("/of_node/")) continue;
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), rest.substr(1)), allowed.end()) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SysfsAttributes, kBothResolutions, ResolutionParamName());

}  // namespace
}  // namespace kestrel::testing
