// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_LINUX_GPU_PROPERTIES_H
#define KESTREL_PLATFORM_LINUX_GPU_PROPERTIES_H

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gpu_fact_table.h"
#include "platform/linux/fs/fsroot.h"
#include "platform/linux/fs/read_failures.h"
#include "platform/linux/pci/device_files.h"
#include "platform/linux/pci/discrete_rule.h"
#include "platform/linux/pci/nvidia_information.h"
#include "platform/linux/pci/pci_devices.h"
#include "platform/linux/pci/pci_names.h"
#include "platform/linux/pci/power_rule.h"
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
// and, as zero-terminated text facts (see TextFact: trailing white space
// cut; absent when the file is absent, blank or a placeholder):
//   "power-state"          power_state: D0, D1, D2, D3hot, D3cold, unknown, error
//   "runtime-status"       power/runtime_status: active, suspended, suspending, ...
//   "driver"               the last name of the `driver` link's target
//   "rom-part-number"      vbios_version
//   "rom-build"            vbios_build
//   "unique-id"            unique_id, else the NVIDIA driver's "GPU UUID"
//   "product-name"         product_name
//   "product-number"       product_number
//   "serial-number"        serial_number
//   "vram-total"           mem_info_vram_total (decimal, as the file has it)
// A firmware node's cells are big-endian and its bus numbers are not the
// kernel's, so it never shadows them. The node (of_node/<name>, raw bytes)
// answers every other name, and comes first for these two:
//   "model"                data, zero-terminated, the PCI ID database's name
//   "ATY,Rom#"             data, zero-terminated, vbios_version as a text
//                          fact, else the NVIDIA driver's "Video BIOS"
// Every name of facts::kFacts is answered as its row says; those reached by
// name (numa-node, iommu-group, slot, boot-vga, boot-display, removable,
// d3cold-allowed, power-control, vram-vendor, firmware-versions,
// driver-version, gpu-firmware) as zero-terminated text facts (see
// gpu_fact_answers.cpp).
// The NVIDIA driver's information file is read only when its driver is
// nvidia and either the module's version keeps the file's values while the
// GPU sleeps (InformationKeptAsleep) or the GPU is awake (AwakeFrom) the
// moment it is wanted, both power files read just before. Each file is read at most once per
// connection (the power files once more for that check); node files are
// read when asked for.
// A read that fails, rather than finding nothing, answers null and is told
// to the connection's `failures`, and kept with its errno and path as the
// failure of the property asked.
class GpuProperties {
 public:
  GpuProperties(DisplayController controller, const FsRoot& root, DeviceNames& names,
                ReadFailures& failures)
      : controller_(std::move(controller)), root_(root), names_(names), failures_(failures) {}

  const PciDevice& device() const { return controller_.device; }
  const DeviceFolder& folder() const { return controller_.folder; }
  const FsRoot& root() const { return root_; }
  // A new value of the property `name`, or null when absent.
  PropertyValue Copy(std::string_view name);
  // Whether the GPU is one users mean, and why; judged once.
  const DiscreteVerdict& Discrete();
  // Why the last Copy of `name` answered null for a failed read; error 0
  // when it did not.
  GPURosterReadFailure Failure(std::string_view name) const;
  // Asleep or awake by the power files as first read.
  GPUAwake Awake();

 private:
  PropertyValue Answer(std::string_view name);
  // A failed read met while answering a property; the first one counts.
  void Met(int error, std::string path);
  const std::optional<std::string>& Attribute(DeviceAttribute attribute);
  // Reads the file anew.
  void ReadAttribute(DeviceAttribute attribute);
  std::optional<std::uint32_t> HexAttribute(DeviceAttribute attribute);
  std::optional<std::string_view> TextAttribute(DeviceAttribute attribute);
  PowerFile Power(DeviceAttribute attribute);
  std::optional<std::string> NodeFile(std::string_view name);
  const std::optional<std::string>& Driver();
  // Both power files anew, by the one rule: what was read before may be stale.
  bool AwakeNow();
  const NvidiaInformation& Information();
  PropertyValue Model();
  PropertyValue RomVersion();
  PropertyValue UniqueId();
  // A fact reached by name; gpu_fact_answers.cpp.
  PropertyValue ByTable(const facts::Fact& fact);
  PropertyValue FirmwareVersions();
  PropertyValue Slot();
  const std::optional<std::string>& DriverVersion();
  bool InformationGateOpen();

  struct PropertyFailure {
    std::string name;
    GPURosterReadFailure failure;
  };

  DisplayController controller_;
  const FsRoot& root_;
  DeviceNames& names_;
  ReadFailures& failures_;
  // What was read so far, kept in place so that a GPU costs no allocation
  // more than its texts; the errno of each file that could not be read.
  std::array<std::optional<std::string>, kDeviceAttributeCount> attributes_{};
  std::array<int, kDeviceAttributeCount> attributeErrors_{};
  std::bitset<kDeviceAttributeCount> attributesRead_;
  std::optional<std::string> driver_;
  int driverError_ = 0;
  bool driverRead_ = false;
  std::optional<std::string> driverVersion_;
  int driverVersionError_ = 0;
  bool driverVersionRead_ = false;
  std::optional<NvidiaInformation> information_;
  std::optional<DiscreteVerdict> discrete_;
  GPURosterReadFailure informationFailure_;
  GPURosterReadFailure met_;  // while a property is answered
  std::vector<PropertyFailure> propertyFailures_;
};

// The gate before the NVIDIA driver's information file of the GPU of
// `folder`, for a reader that holds no GpuProperties: its driver is nvidia
// and the module's version keeps the file asleep or the GPU is awake, all
// looked at now.
bool NvidiaGateOpen(const FsRoot& root, const DeviceFolder& folder);

// The names that the kernel's attributes answer, "model" and "ATY,Rom#"
// included, then those of the facts reached by name.
std::vector<std::string_view> AttributePropertyNames();

}  // namespace kestrel::platform

#endif
