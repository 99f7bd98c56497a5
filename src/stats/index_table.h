// SPDX-License-Identifier: MIT
#ifndef KESTREL_STATS_INDEX_TABLE_H
#define KESTREL_STATS_INDEX_TABLE_H

#include <kestrel/platform.h>

#include <array>
#include <cstdint>
#include <string>

#include "stats/index_rule.h"

// Numbers the discrete GPUs by ascending bus number, so a GPU keeps its index
// in every report while the discrete GPUs and their buses stay the same; GPUs
// on the same bus number of different PCI domains are ordered by address
// (index_rule.h), so no two share an index. The state is process-wide and
// persists between calls.

namespace kestrel {

// Bus numbers of the discrete GPUs seen by the last first pass; entries 0 to
// DiscreeteGPUs - 1 are valid, ascending once sorted.
extern std::array<std::int32_t, kIndexTableSize> GPUIndexArray;
// Beside each entry of GPUIndexArray, and sorted with it: the address key of
// the same GPU (AddressKeyOf), which orders equal bus numbers.
extern std::array<std::uint64_t, kIndexTableSize> GPUAddressArray;
// Beside each entry: whether a lookup of this run has found it already.
extern std::array<bool, kIndexTableSize> GPUIndexTaken;
extern std::int32_t DiscreeteGPUs;
// Bus number of the GPU examined last, or kNoBusNumber.
extern std::int32_t pci_slot;
// Address key of the GPU examined last, or kNoAddressKey.
extern std::uint64_t pci_address;
// Position found by the latest lookup that found one; never reset.
extern std::int32_t GpuIndex;
// The key prefix: the digit of GpuIndex; empty until the first lookup.
extern std::string pci_string;

// Sets pci_slot to the GPU's "pci-bus-number", or to kNoBusNumber.
void get_gpu_PCINumber(GPURosterGPU gpu);
// Sets pci_address to the key of the GPU's PCI address, or to kNoAddressKey.
void get_gpu_PCIAddress(GPURosterGPU gpu);
// Sorts the valid entries of GPUIndexArray ascending, ties by the address
// keys beside them, which move with them.
void SortIndexArray();
// Looks pci_slot and pci_address up in the table (TakeIndex), updates
// GpuIndex and sets pci_string.
void build_pci_string();

// First-pass callback: appends the bus number and address key of a discrete
// GPU to the table.
void RecordDiscreteGPU(GPURosterGPU gpu);
// Opening of every second-pass callback: false for a GPU that is not
// discrete; otherwise sets GpuIndex and pci_string for it and answers true.
bool LookUpDiscreteGPU(GPURosterGPU gpu);

}  // namespace kestrel

#endif
