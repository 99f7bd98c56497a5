// SPDX-License-Identifier: MIT
// GPU enumeration and properties of the sysfs backend, on fixture trees,
// through the public functions; each case runs with both path resolutions.

#include <gtest/gtest.h>
#include <kestrel/platform.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "open_watch.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

// The top byte of the class code decides: 0x03 is a display controller in the PCI standard,
// whatever the two lower bytes say. The default 0x030000 is a VGA controller.
PciAttributes Display(std::uint16_t device, std::uint32_t classCode = 0x030000) {
  PciAttributes attributes;
  attributes.classCode = classCode;
  attributes.device = device;
  return attributes;
}

// Builds the view that a listed GPU should give. The bus is expected as a number, but the device
// ID as four bytes with the low one first, so 0x0003 becomes 03 00 00 00.
GpuView Gpu(bool discrete, std::int32_t bus, std::uint16_t device) {
  return {discrete, true, Observed::Number(bus), Observed::Data(LittleEndian32(device))};
}

class SysfsRoster : public ::testing::TestWithParam<platform::Resolution> {
 protected:
  // Has to come before the tree: members are built in this order and destroyed in reverse, so the
  // resolution covers the tree's whole life.
  ScopedResolution resolution_{GetParam()};
  FixtureTree tree_;
};

TEST_P(SysfsRoster, OffersDisplayControllersInAddressOrder) {
  // Devices are added out of order, so the result has to be sorted by domain, then bus. A domain
  // may have five digits and comes after the shorter ones. The GPU on bus 0 of domain 0000 is the
  // only one expected not to be discrete; bus 0 of domains 0001 and 10000 is.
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
  // All these names link to the real GPU, so any that was accepted would appear as one more GPU.
  // They fail for a bus of one digit, a trailing suffix, a name with no address in it, and
  // function 8, where PCI functions run from 0 to 7.
  for (const char* name : {"0000:5:00.0", "0000:05:00.0.bak", "gpu", "0000:05:00.8"}) {
    tree_.Symlink(std::string("sys/bus/pci/devices/") + name, "../../../../" + real);
  }
  tree_.AddPciDevice("0000:06:00.0", Display(0x0002));
  tree_.WriteFile("sys/devices/pci0000:06/0000:06:00.0/class", "display\n");
  tree_.AddPciDevice("0000:07:00.0", Display(0x0003));
  tree_.WriteFile("sys/devices/pci0000:07/0000:07:00.0/class", "0x0300\n");  // class 0x000300
  tree_.AddPciDevice("0000:08:00.0", Display(0x0004));
  // The regular file has to go before a pipe can take its name. A reader that opened the pipe
  // would wait for a writer that never comes.
  tree_.Remove("sys/devices/pci0000:08/0000:08:00.0/class");
  tree_.MakeFifo("sys/devices/pci0000:08/0000:08:00.0/class");
  EXPECT_EQ(ViewMachine(), (std::vector<GpuView>{Gpu(true, 5, 0x0001)}));
}

// A walk that met links in the devices' folder reads names there as links
// first; a device whose entry is a folder of its own must still be read.
TEST_P(SysfsRoster, AFolderAmongTheLinksOfDevicesIsReadAsWell) {
  tree_.AddPciDevice("0000:01:00.0", Display(0x0001));
  tree_.AddPciDevice("0000:02:00.0", Display(0x0002));
  // The folder sits between links in address order, so the listing has to cope with the change in
  // both directions. It holds just a class and a device file; the bus number 3 can come only from
  // its name.
  const std::string own = "sys/bus/pci/devices/0000:03:00.0";
  tree_.WriteFile(own + "/class", "0x030000\n");
  tree_.WriteFile(own + "/device", "0x0003\n");
  tree_.AddPciDevice("0000:04:00.0", Display(0x0004));
  EXPECT_EQ(ViewMachine(), (std::vector<GpuView>{Gpu(true, 1, 0x0001), Gpu(true, 2, 0x0002),
                                                 Gpu(true, 3, 0x0003), Gpu(true, 4, 0x0004)}));
}

TEST_P(SysfsRoster, DoesNotOpenWithoutThePciDeviceDirectory) {
  EXPECT_EQ(GPURosterOpen(), nullptr);  // an empty root
  // A regular file where the directory belongs is refused just like a missing one, and so is a
  // root that does not exist.
  tree_.WriteFile("sys/bus/pci/devices", "not a directory");
  EXPECT_EQ(GPURosterOpen(), nullptr);
  setenv("KESTREL_FSROOT", (tree_.root() + "/missing").c_str(), 1);
  EXPECT_EQ(GPURosterOpen(), nullptr);
}

TEST_P(SysfsRoster, AMachineWithoutGpusOpensAndOffersNone) {
  // The bridge is there so that the device directory exists. That makes this machine different
  // from an empty root: the connection opens, counts as published, and has an empty list.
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
    // The failed open proves that the environment has moved on to the new tree, while the open
    // connection still answers from the old one. The GPU added after opening stays out of its list
    // in both passes.
    FixtureTree other;  // KESTREL_FSROOT now names another, empty machine
    EXPECT_EQ(GPURosterOpen(), nullptr);
    const std::vector<GpuView> expected{Gpu(true, 1, 0x0001)};
    EXPECT_EQ(ViewGpus(roster), expected);
    EXPECT_EQ(ViewGpus(roster), expected);  // a second pass sees the same
  }
  GPURosterClose(roster);
}

// The service's presence is a fact of the listing: the connection holds the
// device directory, and asks no more; the next connection lists anew.
TEST_P(SysfsRoster, TheServiceIsKnownWhenTheGpusAreListed) {
  const std::string dir = tree_.AddPciDevice("0000:03:00.0", Display(0x0001));
  GPURosterRef roster = GPURosterOpen();
  ASSERT_NE(roster, nullptr);
  EXPECT_EQ(ViewGpus(roster), (std::vector<GpuView>{Gpu(true, 3, 0x0001)}));
  // The device goes away while the connection is open. The second pass must give the same view as
  // the first, device ID included, so it has to rest on what was already read. A new connection
  // finds no readable class and lists nothing.
  tree_.Remove(dir);
  EXPECT_EQ(ViewGpus(roster), (std::vector<GpuView>{Gpu(true, 3, 0x0001)}));
  GPURosterClose(roster);
  EXPECT_EQ(ViewMachine(), std::vector<GpuView>{});
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SysfsRoster, kBothResolutions, ResolutionParamName());

// ---- Properties -------------------------------------------------------------

struct PropertyCase {
  std::string name;
  Observed expected;
  // The quotes make a blank or odd name visible in a failure message.
  friend void PrintTo(const PropertyCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
};

// One GPU at 0000:03:00.0 with every attribute, a firmware node, and no
// PCI ID database.
class SysfsProperties
    : public ::testing::TestWithParam<std::tuple<platform::Resolution, PropertyCase>> {
 protected:
  SysfsProperties() {
    // The firmware node repeats names that the kernel's attributes answer, but with other values:
    // its device-id ends in 67 ef where the attribute says 0x67df, and its bus is 1 where the
    // address says 3. An answer taken from the wrong source therefore shows at once.
    PciAttributes attributes;
    attributes.vendor = 0x7a11;
    attributes.device = 0x67df;
    attributes.subsystemVendor = 0x1ee7;
    attributes.subsystemDevice = 0x0b31;
    attributes.revision = 0xc7;
    attributes.vbiosVersion = "113-K0042-01";
    attributes.ofNode = {{"ATY,EFIVersionB", std::string("1.02\0", 5)},
                         {"ATY,AsicSubSystemID", LittleEndian32(0x12345678)},
                         {"revision-id", std::string("\x01\x02", 2)},
                         {"device-id", std::string("\0\0\x67\xef", 4)},
                         {"pci-bus-number", std::string("\0\0\0\x01", 4)},
                         {"vendor-id", "bad"},
                         {"subsystem-id", "bad"},
                         {"subsystem-vendor-id", "bad"}};
    tree_.AddPciDevice("0000:03:00.0", attributes);
    // Gives "../vendor" a real file to reach from the device's folder; from the firmware node the
    // same name would reach the device's own vendor file. The absent result then shows that the
    // name was refused, not that nothing was there.
    tree_.WriteFile("sys/devices/pci0000:03/vendor", "0x5ca1\n");  // beside the device, not in it
  }

  ScopedResolution resolution_{std::get<0>(GetParam())};
  FixtureTree tree_;
};

TEST_P(SysfsProperties, AnswersTheRegistryForm) {
  const auto& c = std::get<1>(GetParam());
  // The result has one value for each GPU, so comparing it with a vector of one also checks that
  // exactly one GPU was listed.
  EXPECT_EQ(PropertyOfEachGpu(c.name.c_str()), std::vector<Observed>{c.expected}) << c.name;
}

// IDs come back as four bytes, low byte first, whatever their width in the file: the revision 0xc7
// becomes c7 00 00 00. Properties of the firmware node, such as ATY,EFIVersionB, keep their bytes
// as stored, closing zero included, while the ROM version from the attribute is text.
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
            // The kernel's attributes answer their own names, never the
            // firmware node's files of those names.
            PropertyCase{"revision-id", Observed::Data(LittleEndian32(0xc7))},
            PropertyCase{"model", Observed::Absent()},  // no database in the root
            PropertyCase{"ATY,EFIVersionROMB", Observed::Absent()},
            PropertyCase{"vendor", Observed::Absent()},  // a file name is no property name
            PropertyCase{"class", Observed::Absent()},
            // Names that would leave the firmware node.
            PropertyCase{"../vendor", Observed::Absent()}, PropertyCase{"..", Observed::Absent()},
            PropertyCase{".", Observed::Absent()}, PropertyCase{"", Observed::Absent()})),
    [](const auto& info) {
      // The index serves as the name because property names contain characters, such as # and
      // commas, that a test name may not have.
      return ResolutionName(std::get<0>(info.param)) + "_" + std::to_string(info.index);
    });

class SysfsAttributes : public ::testing::TestWithParam<platform::Resolution> {
 protected:
  // Adds the GPU 0000:01:00.0 and answers its directory.
  std::string AddGpu(const PciAttributes& attributes = {}) {
    return tree_.AddPciDevice("0000:01:00.0", attributes);
  }
  // The same GPU with a ROM version and a name in the ID database.
  std::string AddNamedGpu() {
    PciAttributes attributes;
    attributes.vbiosVersion = "113-ATTR";
    // The vendor line starts at the margin and the device line under it with a tab. The two IDs
    // have to match the ones PciAttributes has by default, since they are not set here; if those
    // defaults change, the model is no longer found.
    tree_.WritePciIds("7a11  Vendor\n\t3c4d  Widget\n");
    return AddGpu(attributes);
  }

  ScopedResolution resolution_{GetParam()};
  FixtureTree tree_;
};

TEST_P(SysfsAttributes, AnAttributeThatDoesNotParseIsAbsent) {
  const std::string dir = AddGpu();
  // Each file fails in its own way: no hexadecimal digits, no content, nine digits where 32 bits
  // hold eight, no file, and two numbers in one. None may give a partial value, such as 0x23456789
  // for the third or 1 for the last. The GPU itself stays listed, as its class is intact.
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

// One rule for every text fact, the reports' ROM version included: trailing
// white space is cut, and a blank or placeholder text is absent.
TEST_P(SysfsAttributes, TextFactsLoseTrailingWhiteSpaceAndBlanksAreAbsent) {
  const std::string dir = AddGpu();
  EXPECT_EQ(PropertyOfEachGpu("ATY,Rom#"), std::vector<Observed>{Observed::Absent()});
  struct TextCase {
    const char* bytes;
    Observed expected;
  };
  for (const auto& c :
       {TextCase{"V 1.0", Observed::Text("V 1.0")}, TextCase{"V 1.0\n\n", Observed::Text("V 1.0")},
        TextCase{"113-D65201-046  \t\n", Observed::Text("113-D65201-046")},
        TextCase{"\n", Observed::Absent()}, TextCase{"", Observed::Absent()},
        TextCase{" \t \n", Observed::Absent()}, TextCase{"??.??\n", Observed::Absent()},
        TextCase{"GPU-\?\?\?\?-\?\?\?\?-\?\?\?\?\n", Observed::Absent()},
        TextCase{"?1.0\n", Observed::Text("?1.0")}}) {
    tree_.WriteFile(dir + "/vbios_version", c.bytes);
    // The same bytes go into a second file to show that the rule belongs to text facts in general.
    // Two of the three properties below, ATY,Rom# and rom-part-number, read the one vbios_version
    // file.
    tree_.WriteFile(dir + "/unique_id", c.bytes);
    EXPECT_EQ(PropertyOfEachGpu("ATY,Rom#"), std::vector<Observed>{c.expected}) << c.bytes;
    EXPECT_EQ(PropertyOfEachGpu("rom-part-number"), std::vector<Observed>{c.expected}) << c.bytes;
    EXPECT_EQ(PropertyOfEachGpu("unique-id"), std::vector<Observed>{c.expected}) << c.bytes;
  }
}

TEST_P(SysfsAttributes, TheNodeComesFirstForTheModelAndTheRomVersion) {
  const std::string dir = AddNamedGpu();
  EXPECT_EQ(PropertyOfEachGpu("model"), std::vector<Observed>{Observed::Text("Widget")});
  EXPECT_EQ(PropertyOfEachGpu("ATY,Rom#"), std::vector<Observed>{Observed::Text("113-ATTR")});
  // The files of the node are added later, so the first two checks show what the attributes and
  // the database give without them. The closing zeros are stored (11 + 1 and 8 + 1 bytes) but are
  // not part of the text that comes back.
  tree_.WriteFile(dir + "/of_node/model", std::string("Node Widget\0", 12));
  tree_.WriteFile(dir + "/of_node/ATY,Rom#", std::string("113-NODE\0", 9));
  EXPECT_EQ(PropertyOfEachGpu("model"), std::vector<Observed>{Observed::Text("Node Widget")});
  EXPECT_EQ(PropertyOfEachGpu("ATY,Rom#"), std::vector<Observed>{Observed::Text("113-NODE")});
}

// Within one connection each attribute file is read once, whatever is asked.
TEST_P(SysfsAttributes, EachAttributeFileIsReadOncePerConnection) {
  AddNamedGpu();
  // Started before the connection opens, because the class files are read during the listing and
  // have to be counted as well.
  OpenLog recorder;
  GPURosterRef roster = GPURosterOpen();
  for (int pass = 0; pass < 2; ++pass) {
    GPURosterForEachGPU(roster, [](GPURosterGPU gpu) {
      for (const char* name : {"vendor-id", "device-id", "model", "revision-id", "ATY,Rom#",
                               "subsystem-id", "subsystem-vendor-id", "model"}) {
        Observe(GPURosterGPUCopyProperty(gpu, 0, name));
      }
    });
  }
  GPURosterClose(roster);
  std::map<std::string, int> opened;
  for (const auto& path : recorder.paths()) ++opened[path];
  for (const char* file : {"class", "vendor", "device", "revision", "vbios_version",
                           "subsystem_vendor", "subsystem_device"}) {
    // A file that was never opened counts as 0 here, so the check fails for a file that was
    // skipped as well as for one that was read twice.
    EXPECT_EQ(opened["sys/bus/pci/devices/0000:01:00.0/" + std::string(file)], 1) << file;
  }
  // The model is asked for twice in each of two passes, four times in all, yet the database is
  // opened once.
  EXPECT_EQ(opened["usr/share/misc/pci.ids"], 1);
}

TEST_P(SysfsAttributes, PropertiesAreReadWhenAskedFor) {
  const std::string dir = AddGpu();
  GPURosterRef roster = GPURosterOpen();
  // Written after the connection opened. Opening fixes the list of GPUs, but not the contents of
  // their firmware nodes, which are read on request.
  tree_.WriteFile(dir + "/of_node/ATY,EFIVersionB", "late");
  GPURosterForEachGPU(roster, [](GPURosterGPU gpu) {
    EXPECT_EQ(Observe(GPURosterGPUCopyProperty(gpu, 0, "ATY,EFIVersionB")), Observed::Data("late"));
  });
  GPURosterClose(roster);
}

// A device's node is a folder of its own in a hand-made tree, and a link into
// the device tree on sysfs, absolute in a copied tree: a look that followed
// the link outside the root would see the host's files, not the tree's.
TEST_P(SysfsAttributes, TheNodeIsReadWhereItsFolderOrLinkLeadsInsideTheRoot) {
  const std::string node = "sys/firmware/devicetree/base/pci@0/gpu@0";
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; the tree, the
    // device's directory and the node's path are all handed in.
    void (*place)(FixtureTree& tree, const std::string& dir, const std::string& node);
    Observed expected;
  };
  const Case cases[] = {
      {"own folder",
       [](FixtureTree& tree, const std::string& dir, const std::string&) {
         tree.WriteFile(dir + "/of_node/ATY,X", "own");
       },
       Observed::Data("own")},
      {"own folder without the file",
       [](FixtureTree& tree, const std::string& dir, const std::string&) {
         tree.WriteFile(dir + "/of_node/other", "other");
       },
       Observed::Absent()},
      {"relative link",
       [](FixtureTree& tree, const std::string& dir, const std::string& node) {
         tree.WriteFile(node + "/ATY,X", "linked");
         // Resolved from the device's directory, sys/devices/pci0000:01/0000:01:00.0, four steps
         // up reach the fixture root, and the node's path goes on from there.
         tree.Symlink(dir + "/of_node", "../../../../" + node);
       },
       Observed::Data("linked")},
      {"absolute link",
       [](FixtureTree& tree, const std::string& dir, const std::string& node) {
         tree.WriteFile(node + "/ATY,X", "absolute");
         // The leading slash means the fixture root here. Taken literally, the link would lead to
         // the host's own sys folder, where this node is not to be expected.
         tree.Symlink(dir + "/of_node", "/" + node);
       },
       Observed::Data("absolute")},
      {"absolute link to a node without the file",
       [](FixtureTree& tree, const std::string& dir, const std::string& node) {
         tree.WriteFile(node + "/other", "other");
         tree.Symlink(dir + "/of_node", "/" + node);
       },
       Observed::Absent()},
      {"a file for a node",
       [](FixtureTree& tree, const std::string& dir, const std::string&) {
         tree.WriteFile(dir + "/of_node", "x");
       },
       Observed::Absent()},
      // A node never leads into a device's folder, nor anywhere but the
      // device tree or a folder of its own.
      {"link to the device's own folder",
       [](FixtureTree& tree, const std::string& dir, const std::string&) {
         // In this and the next refused cases the file does exist where the link leads, so an
         // absent result can come only from the rule about where a node may lie.
         tree.WriteFile(dir + "/ATY,X", "own");
         tree.Symlink(dir + "/of_node", ".");
       },
       Observed::Absent()},
      {"link to the device's own folder through the devices' links",
       [](FixtureTree& tree, const std::string& dir, const std::string&) {
         tree.WriteFile(dir + "/ATY,X", "own");
         tree.Symlink(dir + "/of_node", "../../../bus/pci/devices/0000:01:00.0");
       },
       Observed::Absent()},
      {"link to another device's folder",
       [](FixtureTree& tree, const std::string& dir, const std::string&) {
         tree.WriteFile("sys/devices/pci0000:02/0000:02:00.0/ATY,X", "other");
         tree.Symlink(dir + "/of_node", "../../pci0000:02/0000:02:00.0");
       },
       Observed::Absent()},
      {"link to the devices' links",
       [](FixtureTree& tree, const std::string& dir, const std::string&) {
         tree.WriteFile("sys/bus/pci/devices/ATY,X", "links");
         tree.Symlink(dir + "/of_node", "../../../bus/pci/devices");
       },
       Observed::Absent()},
      {"link to the device tree's own folder named otherwise",
       [](FixtureTree& tree, const std::string& dir, const std::string&) {
         // The target is the parent of the device tree's folder. Being near the device tree is not
         // enough: the link has to lead into the tree itself.
         tree.WriteFile("sys/firmware/ATY,X", "firmware");
         tree.Symlink(dir + "/of_node", "../../../firmware");
       },
       Observed::Absent()},
      {"link to another device's own node folder",
       [](FixtureTree& tree, const std::string& dir, const std::string&) {
         // Accepted although it lies below another device, because the link ends at that device's
         // of_node folder and not at the device's own files.
         tree.WriteFile("sys/devices/pci0000:02/0000:02:00.0/of_node/ATY,X", "another node");
         tree.Symlink(dir + "/of_node", "../../pci0000:02/0000:02:00.0/of_node");
       },
       Observed::Data("another node")},
  };
  for (const Case& c : cases) {
    // A new tree for each case keeps the links of one from showing in the next. The root is then
    // set explicitly, before anything is opened.
    FixtureTree tree;
    setenv("KESTREL_FSROOT", tree.root().c_str(), 1);
    const std::string dir = tree.AddPciDevice("0000:01:00.0", Display(0x0001));
    c.place(tree, dir, node);
    EXPECT_EQ(PropertyOfEachGpu("ATY,X"), std::vector<Observed>{c.expected}) << c.name;
  }
}

// Real sysfs is made of links; they are followed only while they stay inside.
TEST_P(SysfsAttributes, LinksLeavingTheRootReachNothingOutside) {
  FixtureTree outside;
  const std::string outsideDir = outside.AddPciDevice("0000:09:00.0", Display(0x0009));
  outside.WriteFile(outsideDir + "/of_node/ATY,EFIVersionB", "outside");
  // The tree built last had become the current root, so the root has to be pointed back at the
  // tree under test.
  setenv("KESTREL_FSROOT", tree_.root().c_str(), 1);
  const std::string dir = AddGpu(Display(0x0001));
  tree_.Symlink("sys/bus/pci/devices/0000:09:00.0", outside.Path(outsideDir));
  // A relative way out, next to the absolute one above: the steps lead up past the fixture root,
  // and since .. at / stays at /, extra steps do not matter. If either link were followed, a GPU
  // on bus 9 would join the list.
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
  // The GPU carries every file that must stay closed. Then all the properties are asked for, along
  // with the bare names config, rom and resource0, and at the end the recorded paths are compared
  // with a list of permitted ones.
  const std::string dir = AddGpu(Display(0x0001));
  for (const char* file : {"config", "rom", "resource0", "resource", "resource0_wc"}) {
    tree_.MakeFifo(dir + "/" + file);
  }
  tree_.Remove(dir + "/subsystem_vendor");
  tree_.MakeFifo(dir + "/subsystem_vendor");
  tree_.WritePciIds("7a11  Vendor\n\t0001  Widget\n");
  OpenLog recorder;
  // The link's target is not created in this tree, so the driver's name has to come from the text
  // of the link itself.
  tree_.Symlink(dir + "/driver", "../../../bus/pci/drivers/nvidia");
  for (const char* name : {"pci-bus-number", "vendor-id",
                           "device-id",      "subsystem-vendor-id",
                           "subsystem-id",   "revision-id",
                           "model",          "ATY,Rom#",
                           "config",         "rom",
                           "resource0",      "ATY,EFIVersionB",
                           "power-state",    "runtime-status",
                           "driver",         "rom-part-number",
                           "rom-build",      "unique-id",
                           "product-name",   "product-number",
                           "serial-number",  "vram-total"}) {
    PropertyOfEachGpu(name);
  }
  EXPECT_EQ(PropertyOfEachGpu("subsystem-vendor-id"), std::vector<Observed>{Observed::Absent()});
  const std::vector<std::string> allowed = {"class",
                                            "vendor",
                                            "device",
                                            "subsystem_vendor",
                                            "subsystem_device",
                                            "revision",
                                            "vbios_version",
                                            "vbios_build",
                                            "unique_id",
                                            "product_name",
                                            "product_number",
                                            "serial_number",
                                            "mem_info_vram_total",
                                            "power_state",
                                            "power/runtime_status",
                                            "driver",
                                            "of_node"};  // the links are read, never opened
  for (const auto& path : recorder.paths()) {
    // The listing of devices, the ID database and the driver's information file belong to no
    // device folder, so they are let through before the check on the prefix.
    if (path == "sys/bus/pci/devices" || path.starts_with("usr/share/") ||
        path == "proc/driver/nvidia/gpus/0000:01:00.0/information") {
      continue;
    }
    ASSERT_TRUE(path.starts_with("sys/bus/pci/devices/0000:01:00.0")) << path;
    const std::string rest = path.substr(std::string("sys/bus/pci/devices/0000:01:00.0").size());
    // An empty rest is the device's folder itself. Files inside the firmware node are let through
    // by any name; every other path has to be in the list once its leading slash is cut.
    if (rest.empty() || rest.starts_with("/of_node/")) continue;
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), rest.substr(1)), allowed.end()) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SysfsAttributes, kBothResolutions, ResolutionParamName());

// ---- Files that are neither regular files nor directories -------------------

enum class Special { kFifo, kCharacterDevice };

struct SpecialCase {
  Special kind;
  std::string file;      // in the device directory
  const char* property;  // the property that would read it
};

// Names the kind and the file in failure messages, since the test's own name holds just an index.
void PrintTo(const SpecialCase& c, std::ostream* out) {
  *out << (c.kind == Special::kFifo ? "fifo " : "device node ") << c.file;
}

class SysfsSpecialFiles
    : public ::testing::TestWithParam<std::tuple<platform::Resolution, SpecialCase>> {
 protected:
  ScopedResolution resolution_{std::get<0>(GetParam())};
  FixtureTree tree_;
};

// A device node or a named pipe where an attribute file or a firmware node
// property belongs is never opened: opening a device wakes it, and a pipe
// would block or be seen by a writer. The property is simply absent.
TEST_P(SysfsSpecialFiles, AreNeverOpened) {
  const auto& c = std::get<1>(GetParam());
  PciAttributes attributes;
  // The attributes and the node make sure that a regular file and its folder exist at every path
  // the cases use, so the special file takes the place of something that would otherwise be read.
  attributes.vbiosVersion = "113-ATTR";
  attributes.ofNode = {{"ATY,EFIVersionB", "1.02"}};
  const std::string dir = tree_.AddPciDevice("0000:01:00.0", attributes);
  const std::string path = dir + "/" + c.file;
  // Both mkfifo and mknod fail if the name is taken. On Linux device 1, 3 is the null device, and
  // making it usually needs privileges, so without them the case is skipped and not failed.
  tree_.Remove(path);
  if (c.kind == Special::kFifo) {
    tree_.MakeFifo(path);
  } else if (mknod(tree_.Path(path).c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod of a character device is not permitted here: " << std::strerror(errno);
  }
  // Set up after the file is made and before the property is asked for, so it counts just the
  // opens under test. It watches the file itself, while the log records the paths that were
  // opened; the two have to agree that nothing happened.
  OpenWatch watch(tree_.Path(path));
  ASSERT_TRUE(watch.ok());
  OpenLog recorder;
  EXPECT_EQ(PropertyOfEachGpu(c.property), std::vector<Observed>{Observed::Absent()});
  EXPECT_EQ(watch.Opens(), 0);
  // Compares endings, because the recorded path may go through the devices' links and not through
  // the returned directory. For "vendor" this matches subsystem_vendor as well, so asking for
  // vendor-id must not open that file either.
  for (const auto& opened : recorder.paths()) EXPECT_FALSE(opened.ends_with(c.file)) << opened;
}

// Both kinds are tried on an attribute and on a property of the firmware node, because the two are
// separate places to read from and each has to refuse special files.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SysfsSpecialFiles,
    ::testing::Combine(
        kBothResolutions,
        ::testing::Values(SpecialCase{Special::kFifo, "vendor", "vendor-id"},
                          SpecialCase{Special::kFifo, "vbios_version", "ATY,Rom#"},
                          SpecialCase{Special::kFifo, "of_node/ATY,EFIVersionB", "ATY,EFIVersionB"},
                          SpecialCase{Special::kCharacterDevice, "revision", "revision-id"},
                          SpecialCase{Special::kCharacterDevice, "of_node/ATY,EFIVersionB",
                                      "ATY,EFIVersionB"})),
    [](const auto& info) {
      return ResolutionName(std::get<0>(info.param)) + "_" + std::to_string(info.index);
    });

}  // namespace
}  // namespace kestrel::testing
