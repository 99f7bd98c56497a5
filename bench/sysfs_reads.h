// SPDX-License-Identifier: MIT
#ifndef KESTREL_BENCH_SYSFS_READS_H
#define KESTREL_BENCH_SYSFS_READS_H

#include <cstddef>
#include <cstdint>

namespace kestrel::bench {

// What a report reads of each PCI device, on this machine's real sysfs
// (the root "/"): the listing of sys/bus/pci/devices/, each device's folder,
// and its class, vendor, device and revision. This machine has no display
// controller, so every device stands in for one; `devices` limits how many
// are read after the listing. Each answers the bytes read.
//   PlatformReads: through the platform's own reader, as the reports do.
//   FloorReads: plain opendir, open, read and close of the same files.
std::size_t PlatformReads(std::size_t devices = SIZE_MAX);
std::size_t FloorReads(std::size_t devices = SIZE_MAX);

}  // namespace kestrel::bench

#endif
