// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_GPU_PROPERTIES_H
#define KESTREL_PLATFORM_LINUX_GPU_PROPERTIES_H

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/fsroot.h"
#include "platform/linux/pci_devices.h"
#include "platform/linux/pci_names.h"
#include "platform/linux/read_failures.h"
#include "platform/values.h"

namespace kestrel::platform {

// The registry properties of one GPU, for the life of one connection. The
// kernel's attributes answer their own names, always:
//   "pci-bus-number"       number, the bus field of the entry name
//   "vendor-id"            data, 4 bytes little-endian, from vendor
//   "device-id"            data, 4 bytes little-endian, from device
//   "subsystem-vendor-id"  data, 4 bytes little-endian, from subsystem_vendor
//   "subsystem-id"         data, 4 bytes little-endian, from subsystem_device
//   "revision-id"          data, 4 bytes little-endian, from revision
// A firmware node's cells are big-endian and its bus numbers are not the
// kernel's, so it never shadows them. The node (of_node/<name>, raw bytes)
// answers every other name, and comes first for these two:
//   "model"                data, zero-terminated, the PCI ID database's name
//   "ATY,Rom#"             data, zero-terminated, vbios_version less its line feed
// Each attribute file is read at most once per connection; node files are
// read when asked for, from the node's folder opened once. A read that fails, rather than finding
// nothing, is told to the connection's `failures` and answers null.
class GpuProperties {
 public:
  GpuProperties(DisplayController controller, const FsRoot& root, DeviceNames& names,
                ReadFailures& failures)
      : controller_(std::move(controller)), root_(root), names_(names), failures_(failures) {}

  const PciDevice& device() const { return controller_.device; }
  const FsRoot& root() const { return root_; }
  // A new value of the property `name`, or null when absent.
  PropertyValue Copy(std::string_view name);

 private:
  const std::optional<std::string>& Attribute(const char* file);
  std::optional<std::uint32_t> HexAttribute(const char* file);
  std::optional<std::string> NodeFile(std::string_view name);
  PropertyValue Model();
  PropertyValue RomVersion();

  DisplayController controller_;
  const FsRoot& root_;
  DeviceNames& names_;
  ReadFailures& failures_;
  // The attribute files read so far, by their (static) names: the five ids'
  // and vbios_version, kept in place so that a GPU costs no allocation more.
  std::array<std::pair<const char*, std::optional<std::string>>, 6> attributes_{};
  std::size_t attributesRead_ = 0;
  std::optional<ReadResult<Directory>> node_;  // the firmware node, once looked for
};

// The names that the kernel's attributes answer, "model" and "ATY,Rom#"
// included, in the table's order.
std::vector<std::string_view> AttributePropertyNames();

}  // namespace kestrel::platform

#endif
