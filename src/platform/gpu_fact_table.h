// SPDX-License-Identifier: MIT
#ifndef KESTREL_PLATFORM_GPU_FACT_TABLE_H
#define KESTREL_PLATFORM_GPU_FACT_TABLE_H

// Every fact of a GPU that the listing carries, one row each: the platform
// answers the property, the listing reads it, and the program, the C and
// Python interfaces, the schema and the metrics show it by its key. Header
// only, so that the platform library exports none of it.

#include <algorithm>
#include <string_view>

namespace kestrel::facts {

// Where the platform takes a fact from.
enum class Source : unsigned char {
  kFile,         // a file of the device folder (`where`)
  kLink,         // the last name of a link of the device folder (`where`)
  kBus,          // the PCI address
  kIdDatabase,   // the firmware node, else the PCI ID database
  kRom,          // the firmware node, vbios_version, else NVIDIA's information file
  kUniqueId,     // unique_id, else NVIDIA's information file
  kNvidia,       // NVIDIA's information file, the line `where`
  kModule,       // the NVIDIA module's version (sys/module/nvidia/version)
  kSlot,         // sys/bus/pci/slots/*/address naming the device's DDDD:BB:dd
  kFirmwareDir,  // amdgpu fw_version/*_fw_version, component -> version
};

// What the fact's text is.
enum class Kind : unsigned char {
  kText,
  kNumber,    // a decimal integer, maybe negative
  kHexId,     // an id, shown as the row's number of hex digits
  kLinkName,  // a link target's last name, as text
  kFlag,      // "0" or "1"
  kMap,       // lines "component=version"
};

// What the metrics make of it.
enum class Metric : unsigned char {
  kNone,
  kInfoLabel,          // a label of kestrel_gpu_info
  kFirmwareComponent,  // one kestrel_gpu_firmware_component_info series per entry
};

struct Fact {
  std::string_view property;  // the platform's property name
  Source source;
  std::string_view where;  // the file, link or line the source names
  Kind kind;
  std::string_view key;  // the JSON key, the C and Python name
  Metric metric;
  // Carried in a field of its own (the C 1.1 struct's) besides by name.
  bool field;
  int hexDigits = 4;  // of a hex id: lspci's widths
};

// The order of the JSON objects' fields among those the table gives.
inline constexpr Fact kFacts[] = {
    {"pci-bus-number", Source::kBus, "", Kind::kNumber, "bus", Metric::kNone, true},
    {"vendor-id", Source::kFile, "vendor", Kind::kHexId, "vendor", Metric::kNone, true},
    {"device-id", Source::kFile, "device", Kind::kHexId, "device", Metric::kNone, true},
    {"revision-id", Source::kFile, "revision", Kind::kHexId, "revision", Metric::kNone, true, 2},
    {"model", Source::kIdDatabase, "", Kind::kText, "model", Metric::kNone, true},
    {"power-state", Source::kFile, "power_state", Kind::kText, "power_state", Metric::kNone, true},
    {"runtime-status", Source::kFile, "power/runtime_status", Kind::kText, "runtime_status",
     Metric::kNone, true},
    {"driver", Source::kLink, "driver", Kind::kLinkName, "driver", Metric::kNone, true},
    {"ATY,Rom#", Source::kRom, "vbios_version", Kind::kText, "rom_version", Metric::kNone, true},
    {"rom-part-number", Source::kFile, "vbios_version", Kind::kText, "rom_part_number",
     Metric::kNone, true},
    {"rom-build", Source::kFile, "vbios_build", Kind::kText, "rom_build", Metric::kNone, true},
    {"unique-id", Source::kUniqueId, "unique_id", Kind::kText, "unique_id", Metric::kNone, true},
    {"product-name", Source::kFile, "product_name", Kind::kText, "product_name", Metric::kNone,
     true},
    {"product-number", Source::kFile, "product_number", Kind::kText, "product_number",
     Metric::kNone, true},
    {"serial-number", Source::kFile, "serial_number", Kind::kText, "serial_number", Metric::kNone,
     true},
    {"vram-total", Source::kFile, "mem_info_vram_total", Kind::kNumber, "vram_total", Metric::kNone,
     true},
    // Reached by name.
    {"subsystem-vendor-id", Source::kFile, "subsystem_vendor", Kind::kHexId, "subsystem_vendor",
     Metric::kNone, false},
    {"subsystem-id", Source::kFile, "subsystem_device", Kind::kHexId, "subsystem_device",
     Metric::kNone, false},
    {"numa-node", Source::kFile, "numa_node", Kind::kNumber, "numa_node", Metric::kInfoLabel,
     false},
    {"iommu-group", Source::kLink, "iommu_group", Kind::kLinkName, "iommu_group",
     Metric::kInfoLabel, false},
    {"slot", Source::kSlot, "", Kind::kText, "slot", Metric::kInfoLabel, false},
    {"boot-vga", Source::kFile, "boot_vga", Kind::kFlag, "boot_vga", Metric::kNone, false},
    {"boot-display", Source::kFile, "boot_display", Kind::kFlag, "boot_display", Metric::kNone,
     false},
    {"removable", Source::kFile, "removable", Kind::kText, "removable", Metric::kNone, false},
    {"d3cold-allowed", Source::kFile, "d3cold_allowed", Kind::kFlag, "d3cold_allowed",
     Metric::kNone, false},
    {"power-control", Source::kFile, "power/control", Kind::kText, "power_control", Metric::kNone,
     false},
    {"vram-vendor", Source::kFile, "mem_info_vram_vendor", Kind::kText, "vram_vendor",
     Metric::kNone, false},
    {"firmware-versions", Source::kFirmwareDir, "fw_version", Kind::kMap, "firmware_versions",
     Metric::kFirmwareComponent, false},
    {"driver-version", Source::kModule, "", Kind::kText, "driver_version", Metric::kNone, false},
    {"gpu-firmware", Source::kNvidia, "GPU Firmware", Kind::kText, "gpu_firmware", Metric::kNone,
     false},
};

// The row of the property `name`; null for a name the table does not hold.
constexpr const Fact* FactOfProperty(std::string_view name) {
  const auto* found = std::ranges::find(kFacts, name, &Fact::property);
  return found == std::end(kFacts) ? nullptr : found;
}

}  // namespace kestrel::facts

#endif
