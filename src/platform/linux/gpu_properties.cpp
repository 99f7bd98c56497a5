#include "platform/linux/gpu_properties.h"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/pci_names.h"

namespace kestrel::platform {
namespace {

struct IdAttribute {
  std::string_view property;
  std::string_view file;
};

constexpr IdAttribute kIdAttributes[] = {
    {"vendor-id", "vendor"},
    {"device-id", "device"},
    {"subsystem-vendor-id", "subsystem_vendor"},
    {"subsystem-id", "subsystem_device"},
    {"revision-id", "revision"},
};

// A name that can only mean a file directly in the firmware node.
bool IsNodePropertyName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::optional<std::uint32_t> ReadHex(const FsRoot& root, const PciDevice& device,
                                     std::string_view file) {
  const auto text = root.ReadFile(DeviceFile(device, file));
  if (!text) return std::nullopt;
  return ParseHexAttribute(*text);
}

PropertyValue LittleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (auto& byte : bytes) {
    byte = static_cast<char>(value & 0xff);
    value >>= 8;
  }
  return MakeDataValue(std::move(bytes));
}

PropertyValue Text(std::string text) {
  text.push_back('\0');
  return MakeDataValue(std::move(text));
}

PropertyValue Model(const FsRoot& root, const PciDevice& device) {
  const auto vendor = ReadHex(root, device, "vendor");
  const auto id = ReadHex(root, device, "device");
  if (!vendor || !id || *vendor > 0xffff || *id > 0xffff) return nullptr;
  auto name =
      LookupDeviceName(root, static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*id));
  return name ? Text(std::move(*name)) : nullptr;
}

PropertyValue RomVersion(const FsRoot& root, const PciDevice& device) {
  auto text = root.ReadFile(DeviceFile(device, "vbios_version"));
  if (!text) return nullptr;
  if (text->ends_with('\n')) text->pop_back();
  return Text(std::move(*text));
}

constexpr std::string_view kBusNumber = "pci-bus-number";
constexpr std::string_view kModel = "model";
constexpr std::string_view kRomVersion = "ATY,Rom#";

PropertyValue FromAttributes(const FsRoot& root, const PciDevice& device, std::string_view name) {
  if (name == kBusNumber) return MakeNumberValue(device.address.bus);
  if (name == kModel) return Model(root, device);
  if (name == kRomVersion) return RomVersion(root, device);
  for (const auto& attribute : kIdAttributes) {
    if (name != attribute.property) continue;
    const auto value = ReadHex(root, device, attribute.file);
    return value ? LittleEndian32(*value) : nullptr;
  }
  return nullptr;
}

}  // namespace

PropertyValue CopyGpuProperty(const FsRoot& root, const PciDevice& device, std::string_view name) {
  if (IsNodePropertyName(name)) {
    auto bytes = root.ReadFile(DeviceFile(device, "of_node/" + std::string(name)));
    if (bytes) return MakeDataValue(std::move(*bytes));
  }
  return FromAttributes(root, device, name);
}

std::vector<std::string_view> AttributePropertyNames() {
  std::vector<std::string_view> names = {kBusNumber};
  for (const auto& attribute : kIdAttributes) names.push_back(attribute.property);
  names.insert(names.end(), {kModel, kRomVersion});
  return names;
}

}  // namespace kestrel::platform
