// SPDX-License-Identifier: MIT
// The facts of the table reached by name, each as zero-terminated text.

#include <algorithm>
#include <string>
#include <utility>

#include "platform/linux/pci/gpu_properties.h"
#include "platform/linux/pci/nvidia_driver.h"
#include "platform/linux/pci/pci_slots.h"
#include "platform/linux/pci/text_fact.h"
#include "platform/linux/pci/text_values.h"

namespace kestrel::platform {
namespace {

constexpr std::string_view kNvidiaDriver = "nvidia";

// The links a device folder lets be read are the driver's, answered apart,
// and the IOMMU group's: a row of another link needs a way of its own in.
static_assert(std::ranges::all_of(facts::kFacts, [](const facts::Fact& fact) {
  return fact.source != facts::Source::kLink || fact.where == "driver" ||
         fact.where == "iommu_group";
}));

}  // namespace

PropertyValue GpuProperties::ByTable(const facts::Fact& fact) {
  switch (fact.source) {
    case facts::Source::kFile:
      return TextOrNull(TextAttribute(*AttributeOfFile(fact.where)));
    case facts::Source::kLink: {
      auto read = folder().IommuGroup(root_);
      Met(read.error(), std::string(folder().path()).append("/").append(fact.where));
      return TextOrNull(failures_.Found(std::move(read)));
    }
    case facts::Source::kSlot:
      return Slot();
    case facts::Source::kFirmwareDir:
      return FirmwareVersions();
    case facts::Source::kModule: {
      const auto& version = DriverVersion();
      if (driverVersionError_ != 0) Met(driverVersionError_, std::string(kNvidiaVersionPath));
      return TextOrNull(version);
    }
    case facts::Source::kNvidia:
      return TextOrNull(Information().gpuFirmware);
    default:
      return nullptr;
  }
}

// "component=version" lines, each version as a text fact.
PropertyValue GpuProperties::FirmwareVersions() {
  std::string path;
  auto read = folder().FirmwareVersions(root_, path);
  Met(read.error(), std::move(path));
  const auto versions = failures_.Found(std::move(read));
  if (!versions) return nullptr;
  std::string lines;
  for (const auto& [component, text] : *versions) {
    if (const auto version = TextFact(text)) {
      lines.append(component).append("=").append(*version).append("\n");
    }
  }
  if (lines.empty()) return nullptr;
  return Text(std::move(lines));
}

PropertyValue GpuProperties::Slot() {
  std::string path;
  auto read = SlotOf(root_, device().name, path);
  Met(read.error(), std::move(path));
  return TextOrNull(failures_.Found(std::move(read)));
}

// Only an NVIDIA GPU's: the module is the driver's, not the device's. A
// failed read costs the driver's version; the gate then keeps to the power
// files.
const std::optional<std::string>& GpuProperties::DriverVersion() {
  if (!std::exchange(driverVersionRead_, true) && Driver() == kNvidiaDriver) {
    auto read = root_.ReadFile(kNvidiaVersionPath);
    driverVersionError_ = read.error();
    if (const auto text = failures_.Found(std::move(read))) {
      if (const auto fact = TextFact(*text)) driverVersion_ = std::string(*fact);
    }
  }
  return driverVersion_;
}

// The one place that decides whether NVIDIA's information file may be read
// now (NvidiaGateOpen decides the same for a reader without a connection). A
// version that could not be read keeps a sleeping GPU's file closed, and
// costs its facts: the driver might have kept them.
bool GpuProperties::InformationGateOpen() {
  const auto& version = DriverVersion();
  if (InformationKeptAsleep(version ? std::optional<std::string_view>(*version) : std::nullopt)) {
    return true;
  }
  if (AwakeNow()) return true;
  if (driverVersionError_ != 0) Met(driverVersionError_, std::string(kNvidiaVersionPath));
  return false;
}

}  // namespace kestrel::platform
