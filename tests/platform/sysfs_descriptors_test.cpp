// SPDX-License-Identifier: MIT
// Every path through the sysfs backend, successful or not, gives back the
// descriptors it opened.

#include <gtest/gtest.h>
#include <kestrel/platform.h>

#include <string>

#include "fixture_tree.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

// Counts the process's open descriptors, tours a healthy tree, a broken one and finally the
// machine's own root, and expects the same count at the end. Tour asks for many properties and
// throws the answers away, since only what stays open matters here. The trees sit in blocks of
// their own, so that each is gone before the next stage and before the last count. The parameter
// picks the resolution, which resolution_ holds for the whole test.
class SysfsDescriptors : public ::testing::TestWithParam<platform::Resolution> {
 protected:
  ScopedResolution resolution_{GetParam()};
};

// Reads every property of every GPU and the board identifier, twice.
void Tour() {
  for (int round = 0; round < 2; ++round) {
    GPURosterRef roster = GPURosterOpen();
    GPURosterWaitForPublish(roster, 0);
    ViewGpus(roster);
    GPURosterForEachGPU(roster, [](GPURosterGPU gpu) {
      // "../class" carries a path step and "missing" names nothing, so the paths that find no
      // value are walked beside those that do.
      for (const char* name : {"vendor-id", "subsystem-vendor-id", "subsystem-id", "revision-id",
                               "model", "ATY,Rom#", "ATY,EFIVersionB", "../class", "missing"}) {
        Observe(GPURosterGPUCopyProperty(gpu, 0, name));
      }
    });
    GPURosterClose(roster);
    SearchBoardId();
    SearchBoardId(0);
  }
}

TEST_P(SysfsDescriptors, NoneLeftOpenOnAnyPath) {
  const std::size_t before = OpenDescriptorCount();
  {
    FixtureTree healthy;
    PciAttributes attributes;
    attributes.vbiosVersion = "V 1.0";
    attributes.ofNode = {{"ATY,EFIVersionB", "1.02"}};
    healthy.AddPciDevice("0000:01:00.0", attributes);
    healthy.AddPciDevice("0000:00:02.0");
    healthy.WritePciIds("7a11  Vendor\n\t3c4d  Widget\n");
    healthy.SetDeviceTreeBoardId("board", "KBD-0042");
    Tour();
  }
  {
    FixtureTree broken;
    const std::string dir = broken.AddPciDevice("0000:01:00.0");
    broken.MakeFifo(dir + "/of_node/ATY,EFIVersionB");
    broken.Remove(dir + "/vendor");
    broken.MakeFifo(dir + "/vendor");
    // The link names itself, so resolving it can never reach a file.
    broken.Symlink(dir + "/vbios_version", "vbios_version");
    broken.Symlink("sys/bus/pci/devices/0000:02:00.0", "0000:02:00.0");
    broken.WritePciIds("not an ID database\n");
    // "." makes the link point at its own folder: a search that followed it would descend through
    // loop/loop without end.
    broken.Symlink("sys/firmware/devicetree/base/loop", ".");
    broken.MakeFifo("sys/firmware/devicetree/base/a/board-id");
    Tour();
    broken.Remove("sys/firmware");
    broken.Remove("sys/devices");
    broken.SetDmiBoardName("KBD-0042");
    Tour();
  }
  Tour();  // with no fixture: the machine's own root
  EXPECT_EQ(OpenDescriptorCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SysfsDescriptors, kBothResolutions, ResolutionParamName());

}  // namespace
}  // namespace kestrel::testing
