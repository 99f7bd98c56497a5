#ifndef KESTREL_PLATFORM_LINUX_GPU_PROPERTIES_H
#define KESTREL_PLATFORM_LINUX_GPU_PROPERTIES_H

#include <string_view>
#include <vector>

#include "platform/linux/fsroot.h"
#include "platform/linux/pci_devices.h"
#include "platform/values.h"

namespace kestrel::platform {

// A new value of the GPU's registry property `name`, read now, or null when
// absent. The firmware node's file of that name comes first (raw bytes);
// else the attribute table:
//   "pci-bus-number"       number, the bus field of the entry name
//   "vendor-id"            data, 4 bytes little-endian, from vendor
//   "device-id"            data, 4 bytes little-endian, from device
//   "subsystem-vendor-id"  data, 4 bytes little-endian, from subsystem_vendor
//   "subsystem-id"         data, 4 bytes little-endian, from subsystem_device
//   "revision-id"          data, 4 bytes little-endian, from revision
//   "model"                data, zero-terminated, the PCI ID database's name
//   "ATY,Rom#"             data, zero-terminated, vbios_version less its line feed
PropertyValue CopyGpuProperty(const FsRoot& root, const PciDevice& device, std::string_view name);

// The names of the attribute table above, in its order.
std::vector<std::string_view> AttributePropertyNames();

}  // namespace kestrel::platform

#endif
