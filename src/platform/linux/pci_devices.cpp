// SPDX-License-Identifier: MIT
#include "platform/linux/pci_devices.h"

#include <cstdint>

namespace kestrel::platform {
namespace {

// Lists the PCI devices whose class marks them as display controllers, each with its folder left
// open for later reads. ListDisplayControllers parses an entry's name, opens its folder by the
// path from DeviceFile and asks IsDisplayController. An entry with another kind of name, or
// without a folder or class file, is passed by, but a failed read ends the whole listing with that
// failure.
constexpr std::string_view kDevicesDir = "sys/bus/pci/devices";
constexpr std::uint32_t kDisplayControllerClass = 0x03;

ReadResult<bool> IsDisplayController(const Directory& dir) {
  const auto text = dir.ReadFile("class");
  if (!text) return ReadResult<bool>::Like(text);
  const auto code = ParseHexAttribute(*text);
  // The top byte of the 24-bit code decides: 0x030200 shifted by 16 gives 0x03, 0x020000 gives
  // 0x02. Text that does not parse is a plain false, not a failure.
  return code && *code <= 0xffffff && *code >> 16 == kDisplayControllerClass;
}

}  // namespace

std::string DeviceFile(const PciDevice& device, std::string_view file) {
  std::string path;
  // The 2 is for the two slashes.
  path.reserve(kDevicesDir.size() + device.name.size() + file.size() + 2);
  path.append(kDevicesDir).append("/").append(device.name);
  if (!file.empty()) path.append("/").append(file);
  return path;
}

ReadResult<std::vector<DisplayController>> ListDisplayControllers(const FsRoot& root) {
  using Controllers = ReadResult<std::vector<DisplayController>>;
  const auto entries = root.ListDirectory(kDevicesDir);
  if (!entries) return Controllers::Like(entries);
  std::vector<DisplayController> found;
  for (const auto& entry : *entries) {  // already in name order
    const auto address = ParsePciAddress(entry.name);
    if (!address) continue;
    PciDevice device{entry.name, *address};
    auto dir = root.OpenDirectory(DeviceFile(device));
    if (dir.failed()) return Controllers::Like(dir);
    if (!dir) continue;
    const auto display = IsDisplayController(*dir);
    if (display.failed()) return Controllers::Like(display);
    if (display && *display) found.push_back({std::move(device), std::move(*dir)});
  }
  return found;
}

// Only bus 0 of domain 0 is not discrete: 0000:00:02.0 gives false, 0000:01:00.0 true.
bool IsDiscrete(const PciAddress& address) { return address.domain != 0 || address.bus != 0; }

}  // namespace kestrel::platform
