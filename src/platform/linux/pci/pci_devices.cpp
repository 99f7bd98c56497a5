// SPDX-License-Identifier: MIT
#include "platform/linux/pci/pci_devices.h"

#include <cstdint>

namespace kestrel::platform {
namespace {

// Walks the PCI device entries of sysfs and keeps those whose class file marks a display
// controller. Each kept entry carries its parsed address and its opened folder, through which
// later reads go. Absent things are skipped, but one failed read gives up the whole list, so a
// caller never takes a partial list for a full one.
constexpr std::string_view kDevicesDir = "sys/bus/pci/devices";
constexpr std::uint32_t kDisplayControllerClass = 0x03;

ReadResult<bool> IsDisplayController(const FsRoot& root, const DeviceFolder& folder) {
  const auto text = folder.Read(root, DeviceAttribute::kClass);
  if (!text) return ReadResult<bool>::Like(text);
  // Comes after the class read, so even the bench build skips a device without a class file.
  if (kEveryDeviceAGpu) return true;
  const auto code = ParseHexAttribute(*text);
  // The base class is the top byte of three: 0x030200 shifted right by 16 gives 0x03.
  return code && *code <= 0xffffff && *code >> 16 == kDisplayControllerClass;
}

std::string DeviceFolderPath(std::string_view name) {
  std::string path;
  path.reserve(kDevicesDir.size() + name.size() + 1);
  path.append(kDevicesDir).append("/").append(name);
  return path;
}

}  // namespace

ReadResult<std::vector<DisplayController>> ListDisplayControllers(const FsRoot& root) {
  using Controllers = ReadResult<std::vector<DisplayController>>;
  const auto entries = root.ListDirectory(kDevicesDir);
  if (!entries) return Controllers::Like(entries);
  std::vector<DisplayController> found;
  // The result's ascending order rests on this, as nothing here sorts.
  for (const auto& entry : *entries) {  // already in name order
    const auto address = ParsePciAddress(entry.name);
    if (!address) continue;
    PciDevice device{entry.name, *address};
    auto folder = DeviceFolder::Open(root, DeviceFolderPath(entry.name));
    if (folder.failed()) return Controllers::Like(folder);
    if (!folder) continue;
    const auto display = IsDisplayController(root, *folder);
    if (display.failed()) return Controllers::Like(display);
    if (display && *display) found.push_back({std::move(device), std::move(*folder)});
  }
  return found;
}

}  // namespace kestrel::platform
