// SPDX-License-Identifier: MIT
// Which display controllers are the discrete GPUs users mean, and why the
// others are not: the rule over what a device publishes, and the rule as a
// connection applies it to a device folder.

#include "platform/linux/pci/discrete_rule.h"

#include <gtest/gtest.h>
#include <kestrel/platform.h>

#include <optional>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "open_watch.h"
#include "process_checks.h"
#include "sysfs_test_support.h"

namespace kestrel::testing {
namespace {

using platform::DiscreteFacts;
using platform::JudgeDiscrete;
using R = DiscreteReason;

// One row of the table: the facts a device publishes and the reason the rule must give for them.
// An empty optional stands for a fact the device does not publish, and `what` only names the row
// when a check fails.
struct RuleCase {
  const char* what;
  PciAddress address;
  std::optional<std::uint32_t> vendor;
  std::optional<std::uint32_t> device;
  std::optional<std::string> driver;
  // Input and expectation at once: the verdict must hand this address back, or an empty string
  // when there is none.
  std::optional<std::string> physicalFunction;
  // Counts only together with the amdgpu driver: the radeon row on bus 0 sets it and is still
  // judged kBusZero.
  bool boardFile;
  DiscreteReason reason;
};

// The defaults keep the rows short: At(0, 3) is 0000:03:00.0, and At(0, 0, 2) is device 2 on bus
// 0, not bus 2.
constexpr PciAddress At(std::uint32_t domain, std::uint8_t bus, std::uint8_t device = 0,
                        std::uint8_t function = 0) {
  return {domain, bus, device, function};
}

TEST(DiscreteRule, JudgesEachKindOfDisplayController) {
  // Several rows meet two rules at once and so fix which one wins. QEMU's VGA on bus 0 is
  // kEmulated and the APU on bus 0 is kIntegratedApu, neither kBusZero; a virtual function stays
  // kVirtualFunction even with amdgpu and a board file. Bus 0 rules a device out in domain 0 only:
  // the same bus in domain 6 or 0x10000 is discrete.
  const RuleCase cases[] = {
      {"a GPU behind a bridge", At(0, 3), 0x3a5e, 0x2b86, "nvidia", {}, false, R::kDiscrete},
      {"a GPU with no driver", At(0, 4), 0x7c1a, 0x5c30, {}, {}, false, R::kDiscrete},
      {"no ids at all", At(0, 5), {}, {}, {}, {}, false, R::kDiscrete},
      {"Intel's integrated graphics", At(0, 0, 2), 0x8086, 0xa7a0, "i915", {}, false, R::kBusZero},
      {"bus 0 of another domain", At(6, 0), 0x3a5e, 0x2b90, "nvidia", {}, false, R::kDiscrete},
      {"bus 0 of a 32-bit domain", At(0x10000, 0), {}, {}, {}, {}, false, R::kDiscrete},
      {"a BMC chip by its driver", At(0, 5), 0x1a03, 0x2000, "ast", {}, false, R::kManagement},
      {"a BMC chip with no driver", At(0, 5), 0x1a03, 0x2000, {}, {}, false, R::kManagement},
      {"a BMC chip's later id", At(0, 2), 0x1a03, 0x2010, {}, {}, false, R::kManagement},
      {"the ast driver on other ids", At(0, 7), 0x1a03, 0x9999, "ast", {}, false, R::kManagement},
      {"a server G200 chip", At(0, 3), 0x102b, 0x0536, "mgag200", {}, false, R::kManagement},
      {"an old G200 card: its driver alone says nothing",
       At(0, 1),
       0x102b,
       0x0521,
       "mgag200",
       {},
       false,
       R::kDiscrete},
      {"a HiSilicon BMC", At(0, 4), 0x19e5, 0x1711, "hibmc-drm", {}, false, R::kManagement},
      {"QEMU's standard VGA on bus 0",
       At(0, 0, 1),
       0x1234,
       0x1111,
       "bochs-drm",
       {},
       false,
       R::kEmulated},
      {"QEMU's standard VGA on a bridge", At(0, 1), 0x1234, 0x1111, {}, {}, false, R::kEmulated},
      {"an emulated Cirrus", At(0, 0, 2), 0x1013, 0x00b8, "cirrus", {}, false, R::kEmulated},
      {"QXL, unbound", At(0, 2), 0x1b36, 0x0100, {}, {}, false, R::kEmulated},
      {"a virtio GPU", At(0, 6), 0x1af4, 0x1050, "virtio-pci", {}, false, R::kEmulated},
      {"VMware's SVGA 3", At(0, 3), 0x15ad, 0x0406, {}, {}, false, R::kEmulated},
      {"VirtualBox's adapter", At(0, 2), 0x80ee, 0xbeef, "vboxvideo", {}, false, R::kEmulated},
      {"Hyper-V's adapter", At(0, 8), 0x1414, 0x5353, "hyperv_drm", {}, false, R::kEmulated},
      {"an APU's graphics on a high bus",
       At(0, 0xc4),
       0x7c1a,
       0x4b10,
       "amdgpu",
       {},
       false,
       R::kIntegratedApu},
      {"an APU's graphics on bus 0",
       At(0, 0, 1),
       0x7c1a,
       0x4b10,
       "amdgpu",
       {},
       false,
       R::kIntegratedApu},
      {"an amdgpu board", At(0, 3), 0x7c1a, 0x5c30, "amdgpu", {}, true, R::kDiscrete},
      {"a board file without amdgpu says nothing",
       At(0, 0),
       0x7c1a,
       0x5c30,
       "radeon",
       {},
       true,
       R::kBusZero},
      {"a virtual function on its host", At(0, 3, 2, 1), 0x7c1a, 0x6d31, "amdgpu", "0000:03:00.0",
       true, R::kVirtualFunction},
      {"an unbound virtual function",
       At(0, 0x83, 2),
       0x7c1a,
       0x6d31,
       {},
       "0000:83:00.0",
       false,
       R::kVirtualFunction},
  };
  // Facts are built anew for each row, so nothing set for one device carries over to the next.
  for (const RuleCase& c : cases) {
    DiscreteFacts facts;
    facts.address = c.address;
    facts.vendor = c.vendor;
    facts.device = c.device;
    facts.driver = c.driver;
    facts.physicalFunction = c.physicalFunction;
    facts.boardFile = c.boardFile;
    const auto verdict = JudgeDiscrete(facts);
    EXPECT_EQ(verdict.reason, c.reason) << c.what;
    // discrete() has to agree with the reason: true for kDiscrete and false for every other one,
    // so callers may use either.
    EXPECT_EQ(verdict.discrete(), c.reason == R::kDiscrete) << c.what;
    EXPECT_EQ(verdict.physicalFunction, c.physicalFunction.value_or("")) << c.what;
  }
}

// The rule as a connection applies it, each GPU on a bridge of its own.
class DiscreteFolders : public ::testing::TestWithParam<platform::Resolution> {
 protected:
  // Returns the device's folder relative to the tree, so that tests can append "/physfn" or a
  // board file's name to it. An empty driver leaves the device unbound, with no driver link at
  // all.
  std::string AddGpu(const std::string& address, std::uint16_t vendor, std::uint16_t device,
                     const std::string& driver) {
    PciAttributes attributes;
    attributes.vendor = vendor;
    attributes.device = device;
    const std::string dir = tree_.AddPciDevice(address, attributes);
    if (!driver.empty()) {
      tree_.MakeDir("sys/bus/pci/drivers/" + driver);
      tree_.Symlink(dir + "/driver", "../../../bus/pci/drivers/" + driver);
    }
    return dir;
  }
  // Whether each GPU counts, in the listing's order, and whether the
  // connection failed.
  std::pair<std::vector<bool>, bool> Judged() {
    std::vector<bool> discrete;
    GPURosterRef roster = GPURosterOpen();
    // A roster that did not open is reported as failed with an empty list, so it cannot pass for a
    // machine without GPUs.
    if (roster == nullptr) return {discrete, true};
    GPURosterForEachGPU(roster,
                        [&](GPURosterGPU gpu) { discrete.push_back(GPURosterGPUIsDiscrete(gpu)); });
    // Asked after the walk, because judging a GPU reads its facts and can itself fail the
    // connection, and before the close, which ends the use of the roster.
    const bool failed = GPURosterFailed(roster);
    GPURosterClose(roster);
    return {discrete, failed};
  }

  // Declared before the tree, so the chosen resolution is in force while the tree is built and
  // until it is gone.
  ScopedResolution resolution_{GetParam()};
  FixtureTree tree_;
};

// A physfn link is read, never followed: its target need not even be there.
TEST_P(DiscreteFolders, AFunctionWithAPhysfnLinkIsPartOfItsPhysicalGpu) {
  // All three are left without a driver, so amdgpu's board files play no part and only the physfn
  // link sets the two virtual functions apart.
  const std::string physical = AddGpu("0000:03:00.0", 0x7c1a, 0x6d30, "");
  const std::string virtual1 = AddGpu("0000:03:02.0", 0x7c1a, 0x6d31, "");
  const std::string virtual2 = AddGpu("0000:03:02.1", 0x7c1a, 0x6d31, "");
  tree_.Symlink(virtual1 + "/physfn", "../0000:03:00.0");
  tree_.Symlink(virtual2 + "/physfn", "../0000:7f:00.0");  // gone
  EXPECT_EQ(Judged(), (std::pair<std::vector<bool>, bool>{{true, false, false}, false}));
  const MachineCheck check = GPURosterCheckMachine();
  // Stops the test here if a controller is missing, since the lines below index into the list.
  ASSERT_EQ(check.displayControllers.size(), 3u);
  EXPECT_EQ(check.displayControllers[1].reason, R::kVirtualFunction);
  EXPECT_EQ(check.displayControllers[1].physicalFunction, "0000:03:00.0");
  // The address is the last part of the link's own text: "../0000:7f:00.0" gives 0000:7f:00.0
  // although no such device is in the tree.
  EXPECT_EQ(check.displayControllers[2].physicalFunction, "0000:7f:00.0");
}

// amdgpu's board files say a board from an APU's graphics by their presence:
// each is looked at, none is ever opened (reading one wakes the GPU).
TEST_P(DiscreteFolders, AnAmdgpuDeviceIsABoardWhenItHasABoardFile) {
  std::vector<std::string> boardFiles;
  for (const char* file : {"board_info", "mem_busy_percent", "pp_features"}) {
    // The list's size gives the bus: 0, 1 and 2 files so far make 0000:03:00.0, 0000:04:00.0 and
    // 0000:05:00.0. Each board gets just one of the three files, which shows that any one of them
    // is enough.
    const std::string address = "0000:0" + std::to_string(3 + boardFiles.size()) + ":00.0";
    boardFiles.push_back(AddGpu(address, 0x7c1a, 0x5c30, "amdgpu") + "/" + file);
    tree_.WriteFile(boardFiles.back(), "1\n");
  }
  // The counterpart: the same driver but no board file, which makes it an APU's graphics.
  AddGpu("0000:c4:00.0", 0x7c1a, 0x4b10, "amdgpu");
  // A directory by that name counts too, because only the presence of the entry is asked for.
  tree_.MakeDir(AddGpu("0000:c5:00.0", 0x7c1a, 0x4b10, "amdgpu") + "/board_info");  // any kind
  std::vector<std::string> watched;
  for (const auto& file : boardFiles) watched.push_back(tree_.Path(file));
  // Starts after the files are written, so the fixture's own opens are not counted against the
  // code under test.
  OpenWatch opens(watched);
  ASSERT_TRUE(opens.ok());
  // In address order: the three boards with a file each, the APU at c4 without one, and the device
  // at c5 with the directory.
  EXPECT_EQ(Judged(), (std::pair<std::vector<bool>, bool>{{true, true, true, false, true}, false}));
  EXPECT_EQ(GPURosterCheckMachine().displayControllers[3].reason, R::kIntegratedApu);
  EXPECT_EQ(opens.Opened(), std::vector<std::string>{});
}

// What decides the index table cannot be left unread: the connection fails
// whole, and nothing counts.
TEST_P(DiscreteFolders, AJudgementThatCannotReadItsFactsFailsTheConnection) {
  AddGpu("0000:03:00.0", 0x3a5e, 0x2b86, "nvidia");
  GPURosterRef roster = GPURosterOpen();
  ASSERT_NE(roster, nullptr);
  GPURosterForEachGPU(roster, [](GPURosterGPU gpu) {
    // The descriptors run out only once the roster is open, so it is the judgement and not the
    // opening that fails. They come back when the callback returns, before the roster is asked and
    // closed.
    const DescriptorsExhausted noneLeft;
    // This device would otherwise be discrete, as the first row of the rule's table shows; here
    // false means that it could not be judged.
    EXPECT_FALSE(GPURosterGPUIsDiscrete(gpu));
  });
  // The failure stays with the roster after descriptors are available again.
  EXPECT_TRUE(GPURosterFailed(roster));
  GPURosterClose(roster);
}

// Every folder test runs once under each way of resolving paths, and the verdicts must not differ
// between them.
INSTANTIATE_TEST_SUITE_P(Resolutions, DiscreteFolders, kBothResolutions, ResolutionParamName());

}  // namespace
}  // namespace kestrel::testing
