// SPDX-License-Identifier: MIT
#include "stats_fixture.h"

#include "stats/index_table.h"

namespace kestrel::testing {

// Brings the scripted platform and the library's global index state to a known start before each
// test, and checks afterwards that no registry object or value is still held. Tests change the
// machine after SetUp has run.
const char* BoardOfType(ConfigType type) {
  switch (type) {
    case 1:
      return kType1Board;
    case 2:
      return kType2Board;
    case 3:
      return kType3Board;
    default:
      return kUnknownBoard;
  }
}

ScriptedGPU NamedGPU(std::int64_t bus, const std::string& name) {
  ScriptedGPU gpu = ScriptedGPU::OnBus(bus);
  gpu.properties["model"] = ScriptedValue::Text(name);
  return gpu;
}

void ResetIndexState() {
  GPUIndexArray.fill(0);
  GPUAddressArray.fill(0);
  GPUIndexTaken.fill(false);
  DiscreeteGPUs = 0;
  pci_slot = 0;
  pci_address = kNoAddressKey;
  GpuIndex = 9;
  pci_string.clear();
}

void StatsTest::SetUp() {
  platform.boardId = ScriptedValue::Text(kType1Board);
  ResetIndexState();
}

void StatsTest::TearDown() {
  EXPECT_EQ(platform.LiveRegistryObjects(), 0);
  EXPECT_EQ(platform.LiveValues(), 0);
}

std::vector<std::string> StatsTest::WithFirstGPU(const std::function<void(GPURosterGPU)>& use) {
  std::vector<std::string> calls;
  bool first = true;
  GPURosterRef roster = GPURosterOpen();
  GPURosterForEachGPU(roster, [&](GPURosterGPU gpu) {
    // The walk visits each GPU, so later ones are skipped here; with no GPU, `use` is not called.
    if (!first) return;
    first = false;
    platform.ClearCalls();
    use(gpu);
    // Copied before the roster is closed, so the close is not included.
    calls = platform.calls;
  });
  GPURosterClose(roster);
  return calls;
}

}  // namespace kestrel::testing
