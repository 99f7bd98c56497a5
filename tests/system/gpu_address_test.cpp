// SPDX-License-Identifier: MIT
// GPURosterGPUGetAddress: the PCI address that maps a report index to a
// device, from both backends.

#include <gtest/gtest.h>
#include <kestrel/platform.h>

#include <string>
#include <vector>

#include "fixture_tree.h"
#include "scripted_backend.h"

namespace kestrel::testing {
namespace {

// Checks the address that a roster gives for each GPU, in roster order, first from a sysfs tree
// and then from a scripted platform. AddressesOffered opens a roster, copies the addresses into
// strings during the walk and closes it before returning, so nothing in the result depends on the
// closed roster.
std::vector<std::string> AddressesOffered() {
  std::vector<std::string> addresses;
  GPURosterRef roster = GPURosterOpen();
  GPURosterForEachGPU(roster,
                      [&](GPURosterGPU gpu) { addresses.push_back(GPURosterGPUGetAddress(gpu)); });
  GPURosterClose(roster);
  return addresses;
}

TEST(GpuAddress, IsTheSysfsEntryNameOfEachDisplayController) {
  FixtureTree tree;
  // Added out of order on purpose: the expected list is in ascending address order, with the
  // five-digit domain last.
  for (const char* address : {"10000:00:02.0", "0001:00:00.0", "0000:03:00.0", "0000:00:02.0"}) {
    tree.AddPciDevice(address);
  }
  PciAttributes bridge;
  // PCI class 06 is a bridge, not a display controller, so this entry must not be offered.
  bridge.classCode = 0x060400;
  tree.AddPciDevice("0000:00:01.0", bridge);
  EXPECT_EQ(AddressesOffered(), (std::vector<std::string>{"0000:00:02.0", "0000:03:00.0",
                                                          "0001:00:00.0", "10000:00:02.0"}));
}

TEST(GpuAddress, IsWhatTheScriptedPlatformIsGiven) {
  ScriptedBackend platform;
  platform.gpus = {ScriptedGPU::OnBus(3), ScriptedGPU::OnBus(1)};
  platform.gpus[0].address = "0000:03:00.0";  // the second has none
  EXPECT_EQ(AddressesOffered(), (std::vector<std::string>{"0000:03:00.0", ""}));
  // Each GPU is asked once, including the one whose address is empty.
  EXPECT_EQ(
      platform.CallsOf("GPURosterGPUGetAddress"),
      (std::vector<std::string>{"GPURosterGPUGetAddress gpu0", "GPURosterGPUGetAddress gpu1"}));
}

TEST(GpuAddress, IsEmptyForNoGpu) { EXPECT_EQ(GPURosterGPUGetAddress(nullptr), ""); }

}  // namespace
}  // namespace kestrel::testing
