// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_PCI_PCI_DEVICES_H
#define KESTREL_PLATFORM_LINUX_PCI_PCI_DEVICES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/fs/fsroot.h"
#include "platform/linux/pci/device_files.h"
#include "platform/linux/pci/pci_parse.h"

namespace kestrel::platform {

// For the bench only (bench/CMakeLists.txt builds the platform once more with
// it): every PCI device counts as a discrete display controller, so that a
// machine with no GPU measures whole reports on its real sysfs. The shipped
// libraries never define it.
#ifdef KESTREL_BENCH_EVERY_DEVICE_A_GPU
inline constexpr bool kEveryDeviceAGpu = true;
#else
inline constexpr bool kEveryDeviceAGpu = false;
#endif

// One PCI device by its sysfs entry name.
struct PciDevice {
  std::string name;  // "DDDD:BB:dd.f"
  PciAddress address;
};

// A display controller as listed, with its device folder: held open on a
// file tree, only named on real sysfs until a second file of it is read.
struct DisplayController {
  PciDevice device;
  DeviceFolder folder;
};

// The display controllers (class 0x03....) in ascending order of entry name;
// absent when there is no sys/bus/pci/devices/. Entries whose names are no PCI
// address, or that lead to no directory, are skipped; failed when any read
// on the way failed.
ReadResult<std::vector<DisplayController>> ListDisplayControllers(const FsRoot& root);

}  // namespace kestrel::platform

#endif
