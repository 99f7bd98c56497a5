// SPDX-License-Identifier: MIT
#include "stats/index_table.h"

#include <algorithm>
#include <utility>

#include "stats/gpu_property.h"

namespace kestrel {

std::array<std::int32_t, kIndexTableSize> GPUIndexArray = {};
std::array<std::uint64_t, kIndexTableSize> GPUAddressArray = {};
std::array<bool, kIndexTableSize> GPUIndexTaken = {};
std::int32_t DiscreeteGPUs = 0;
std::int32_t pci_slot = 0;
std::uint64_t pci_address = kNoAddressKey;
std::int32_t GpuIndex = 9;
std::string pci_string;

namespace {

// The entries that the count makes valid, never more than the table holds.
int ValidEntries() {
  return std::clamp<std::int32_t>(DiscreeteGPUs, 0, static_cast<std::int32_t>(kIndexTableSize));
}

IndexKey KeyAt(std::size_t i) { return {GPUIndexArray[i], GPUAddressArray[i]}; }

}  // namespace

void get_gpu_PCINumber(GPURosterGPU gpu) {
  pci_slot = kNoBusNumber;
  GPUProperty bus(gpu, "pci-bus-number");
  if (bus.value() != nullptr) pci_slot = PropertyValueGetInt32(bus.value());
}

void get_gpu_PCIAddress(GPURosterGPU gpu) {
  pci_address = AddressKeyOf(GPURosterGPUGetAddress(gpu));
}

void SortIndexArray() {
  const int n = ValidEntries();
  for (int pass = 0; pass < n - 1; ++pass) {
    for (int j = 0; j < n - 1 - pass; ++j) {
      if (KeyAt(j) > KeyAt(j + 1)) {
        std::swap(GPUIndexArray[j], GPUIndexArray[j + 1]);
        std::swap(GPUAddressArray[j], GPUAddressArray[j + 1]);
      }
    }
  }
}

void build_pci_string() {
  // Without a match GpuIndex keeps the previous lookup's value.
  const auto valid = static_cast<std::size_t>(ValidEntries());
  std::array<IndexKey, kIndexTableSize> table;
  for (std::size_t i = 0; i < valid; ++i) table[i] = KeyAt(i);
  if (const auto index = TakeIndex({table.data(), valid}, {GPUIndexTaken.data(), valid},
                                   {pci_slot, pci_address})) {
    GpuIndex = *index;
  }
  pci_string.assign(1, static_cast<char>('0' + GpuIndex));
}

void RecordDiscreteGPU(GPURosterGPU gpu) {
  if (!GPURosterGPUIsDiscrete(gpu)) return;
  // An eleventh or later discrete GPU is left out of the table (the count
  // stays at its size): nothing is written past the last entry, and the
  // second pass leaves such a GPU out.
  if (DiscreeteGPUs < 0 || DiscreeteGPUs >= static_cast<std::int32_t>(kIndexTableSize)) return;
  get_gpu_PCINumber(gpu);
  get_gpu_PCIAddress(gpu);
  GPUIndexArray[DiscreeteGPUs] = pci_slot;
  GPUAddressArray[DiscreeteGPUs] = pci_address;
  GPUIndexTaken[DiscreeteGPUs] = false;
  ++DiscreeteGPUs;
}

bool LookUpDiscreteGPU(GPURosterGPU gpu) {
  if (!GPURosterGPUIsDiscrete(gpu)) return false;
  // Read again: the first pass's reading is not carried over.
  get_gpu_PCINumber(gpu);
  get_gpu_PCIAddress(gpu);
  build_pci_string();
  return true;
}

}  // namespace kestrel
